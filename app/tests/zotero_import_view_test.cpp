// What the Zotero import window shows for each phase.

#include <gtest/gtest.h>

#include "zotero_import/zotero_import_view.hpp"
#include "zotero_import/zotero_issue_splices.hpp"

namespace orvale::app {
namespace {

using Phase = ZoteroImportPhase;
using Issue = ZoteroImportIssue;
using View = ZoteroImportView;

// Checks how zoteroImportView turns each import phase into what the window shows: a progress row,
// a labelled bar with a fraction and count line, an issues panel with advice for each file, and
// end states with a tone and button. It also checks that zoteroIssueSplices turns the shown issue
// rows into the next ones with few splices. Test issues come from the helper, with id "K-" plus
// the file name and a fixed reason. Splices are applied in order to a copy of the shown list, so
// each position refers to the list as earlier splices left it.
Issue zoteroViewIssue(std::string filename, std::optional<std::string> parent, Issue::Kind kind) {
  return Issue{"K-" + filename, filename, std::move(parent), kind, "Because."};
}

// Idle and checkingZotero share one text. An empty serverWriting message falls back to a default,
// and a non-empty one is shown as given.
TEST(ZoteroImportView, ProgressTexts) {
  const std::vector<std::pair<Phase, std::string>> cases = {
      {Phase::idle(), "Looking for the Zotero app\u2026"},
      {Phase::checkingZotero(), "Looking for the Zotero app\u2026"},
      {Phase::staging(), "Sending the library to Orvale\u2026"},
      {Phase::serverWriting(""), "Copying references\u2026"},
      {Phase::serverWriting("Writing 12000 items"), "Writing 12000 items"},
  };
  for (const auto& [phase, text] : cases) {
    auto view = zoteroImportView(phase);
    EXPECT_EQ(view.layout, View::Layout::progressRow);
    EXPECT_EQ(view.text, text);
    EXPECT_FALSE(view.button);
  }
}

// The fraction is done over total, so 40 of 250 gives 0.16. A zero total gives an indeterminate
// bar with fraction 0. Out-of-range counts are clamped in the fraction (9 of 4 gives 1.0, -2 of 4
// gives 0.0), but the line keeps the raw numbers. reading(0, 0) has no line, while
// uploadingFiles(0, 0) still has one.
TEST(ZoteroImportView, Bars) {
  struct BarCase {
    Phase phase;
    bool indeterminate;
    double fraction;
    std::optional<std::string> line;
  };
  const std::vector<BarCase> cases = {
      {Phase::reading(0, 0), true, 0, std::nullopt},
      {Phase::reading(40, 250), false, 0.16, "40 of 250 references"},
      {Phase::reading(12345, 100000), false, 0.12345, "12345 of 100000 references"},
      {Phase::uploadingFiles(0, 0, {}), true, 0, "0 of 0 files copied"},
      {Phase::uploadingFiles(9, 4, {}), false, 1.0, "9 of 4 files copied"},
      {Phase::uploadingFiles(-2, 4, {}), false, 0.0, "-2 of 4 files copied"},
  };
  for (const auto& c : cases) {
    auto view = zoteroImportView(c.phase);
    EXPECT_EQ(view.layout, View::Layout::labelledBar);
    EXPECT_EQ(view.indeterminate, c.indeterminate);
    EXPECT_DOUBLE_EQ(view.fraction, c.fraction);
    EXPECT_EQ(view.line, c.line);
    EXPECT_FALSE(view.issues);
  }
}

// The note depends on the phase: during an upload it says the import goes on, and after finishing
// it asks for a fix in Zotero. The count line switches between singular and plural.
TEST(ZoteroImportView, IssuePanels) {
  auto one =
      zoteroImportView(Phase::uploadingFiles(1, 3, {zoteroViewIssue("a.pdf", "A book", Issue::Kind::missingFromMac)}));
  ASSERT_TRUE(one.issues);
  EXPECT_EQ(one.issues->countLine, "1 file needs attention");
  EXPECT_EQ(one.issues->note, "The import is continuing with the remaining files.");
  EXPECT_EQ(one.issues->rows,
            (std::vector<ZoteroIssueRow>{
                {"K-a.pdf", "a.pdf", "A book", "Because.",
                 "Open the attachment in Zotero to download it. If Zotero cannot open it, reattach or "
                 "remove it there.",
                 true}}));

  auto many = zoteroImportView(Phase::finished(120, 30, 32,
                                               {zoteroViewIssue("b.pdf", "b.pdf", Issue::Kind::emptyInZotero),
                                                zoteroViewIssue("c.pdf", std::nullopt, Issue::Kind::copyFailed)}));
  ASSERT_TRUE(many.issues);
  EXPECT_EQ(many.issues->countLine, "2 files need attention");
  EXPECT_EQ(many.issues->note, "Fix these in Zotero, then try only the unfinished files again.");
  EXPECT_EQ(many.issues->rows[0].parentLine, std::nullopt) << "equal to the file name";
  EXPECT_EQ(many.issues->rows[0].advice,
            "Open the attachment in Zotero and let it finish downloading, then try again.");
  EXPECT_EQ(many.issues->rows[1].parentLine, std::nullopt);
  EXPECT_EQ(many.issues->rows[1].advice, "Try this file again. Files already copied will not be sent twice.");
  // missingFromMac rows show the symbol and copyFailed rows do not.
  EXPECT_FALSE(many.issues->rows[1].missingSymbol);

  // Left out, the rows are the only difference.
  const Phase finished = Phase::finished(120, 30, 32, {zoteroViewIssue("b.pdf", "b.pdf", Issue::Kind::emptyInZotero)});
  auto withRows = zoteroImportView(finished);
  // leftOut keeps the issues panel but leaves its row list empty.
  auto withoutRows = zoteroImportView(finished, ZoteroIssueRows::leftOut);
  ASSERT_TRUE(withoutRows.issues);
  EXPECT_TRUE(withoutRows.issues->rows.empty());
  // Once the rows are cleared, equality shows that every other field matches.
  withRows.issues->rows.clear();
  EXPECT_EQ(withoutRows, withRows);
}

// With no issues, the line gives only the copied file count. With issues, it gives copied files
// out of the third count, and the tone becomes attention with a retry button.
TEST(ZoteroImportView, EndStates) {
  auto complete = zoteroImportView(Phase::finished(120, 30, 0, {}));
  EXPECT_EQ(complete.text, "Import complete");
  EXPECT_EQ(complete.tone, View::Tone::good);
  EXPECT_EQ(complete.line, "120 references and 30 files are in your library.");
  EXPECT_FALSE(complete.button);
  EXPECT_FALSE(complete.issues);

  auto partial =
      zoteroImportView(Phase::finished(120, 30, 32, {zoteroViewIssue("a", std::nullopt, Issue::Kind::copyFailed)}));
  EXPECT_EQ(partial.text, "Import finished with files needing attention");
  EXPECT_EQ(partial.tone, View::Tone::attention);
  EXPECT_EQ(partial.line, "120 references and 30 of 32 files are in your library.");
  EXPECT_EQ(partial.button, "Try files needing attention again");

  auto failed = zoteroImportView(Phase::failed("Zotero isn't running on this computer. Open Zotero and try again."));
  EXPECT_EQ(failed.layout, View::Layout::failed);
  EXPECT_EQ(failed.text, "The import stopped.");
  EXPECT_EQ(failed.line, "Zotero isn't running on this computer. Open Zotero and try again.");
  EXPECT_EQ(failed.button, "Try again");
}

// The list on show changes only where the issues did: rows still there stay untouched.
TEST(ZoteroIssueSplices, ChangeOnlyWhatChanged) {
  // Rows differ only by id and, where given, reason, so a changed reason on the same id counts as
  // a changed row.
  auto row = [](const std::string& id, std::string reason = "Because.") {
    return ZoteroIssueRow{id, id + ".pdf", std::nullopt, std::move(reason), "Advice.", true};
  };
  auto rows = [&](const std::string& ids) {
    std::vector<ZoteroIssueRow> out;
    for (char id : ids) out.push_back(row(std::string(1, id)));
    return out;
  };
  struct Case {
    const char* what;
    std::vector<ZoteroIssueRow> shown, next;
    std::size_t splices, removed, inserted;
  };
  auto changedB = rows("abc");
  changedB[1] = row("b", "Another reason.");
  // For example, "ace" to "abcdef" takes three one-row inserts (b, d, f), and "abcde" to "ace"
  // takes two one-row removals. A changed row is one splice that removes one row and inserts one.
  const std::vector<Case> cases = {
      {"the same", rows("abc"), rows("abc"), 0, 0, 0},
      {"first issues", {}, rows("abc"), 1, 0, 3},
      {"new ones where they sort", rows("ace"), rows("abcdef"), 3, 0, 3},
      {"new ones at both ends", rows("cd"), rows("abcdef"), 2, 0, 4},
      {"one row changed", rows("abc"), changedB, 1, 1, 1},
      {"all gone", rows("abc"), {}, 1, 3, 0},
      {"some gone", rows("abcde"), rows("ace"), 2, 2, 0},
      {"moved", rows("abc"), rows("cab"), 2, 1, 1},
  };
  for (const auto& c : cases) {
    std::vector<ZoteroIssueRow> list = c.shown;
    std::size_t removed = 0, inserted = 0;
    const auto splices = zoteroIssueSplices(c.shown, c.next);
    for (const auto& splice : splices) {
      // The bound is checked first, so a splice past the end fails the test before erase can run
      // off the list.
      ASSERT_LE(splice.position + splice.removed, list.size()) << c.what;
      const auto at = list.begin() + static_cast<std::ptrdiff_t>(splice.position);
      list.erase(at, at + static_cast<std::ptrdiff_t>(splice.removed));
      // Inserted rows are copied from next at the same position, because earlier splices have
      // already made the list's prefix match next.
      ASSERT_LE(splice.position + splice.inserted, c.next.size()) << c.what;
      const auto from = c.next.begin() + static_cast<std::ptrdiff_t>(splice.position);
      list.insert(list.begin() + static_cast<std::ptrdiff_t>(splice.position), from,
                  from + static_cast<std::ptrdiff_t>(splice.inserted));
      removed += splice.removed;
      inserted += splice.inserted;
    }
    // The counts check that the splicing stays small. A single remove-all and insert-all would
    // also pass the equality check.
    EXPECT_EQ(list, c.next) << c.what;
    EXPECT_EQ(splices.size(), c.splices) << c.what;
    EXPECT_EQ(removed, c.removed) << c.what;
    EXPECT_EQ(inserted, c.inserted) << c.what;
  }
}

}  // namespace
}  // namespace orvale::app
