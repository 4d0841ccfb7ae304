// Every text of the "Import media" and "Import from Zotero" windows that carries a count, at
// none, one and two: one reads in the singular, the others as the windows always wrote them.

#include <gtest/gtest.h>

#include "triage/triage_grid_texts.hpp"
#include "triage/triage_window_texts.hpp"
#include "triage_test_support.hpp"
#include "zotero_import/zotero_import_view.hpp"

namespace orvale::app {
namespace {

using namespace testkit;

// One expected text for a count; nullopt means the window shows no such text at that count.
struct CountCase {
  std::int64_t count;
  std::optional<std::string> text;  // none: the window shows no such text
};

// Each case is traced with the text's name and its count, so a failure names the text and the
// count that broke it.
void expectCounts(const char* name, const std::function<std::optional<std::string>(std::int64_t)>& textFor,
                  const std::vector<CountCase>& cases) {
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(name) + " at " + std::to_string(c.count));
    EXPECT_EQ(textFor(c.count), c.text);
  }
}

// `count` photographs without GPS in one unmatched bucket, cut into `sessions` sessions.
RepositorySessions countedBucket(std::int64_t count, std::int64_t sessions, std::optional<double> latitude = {}) {
  RepositorySessions bucket;
  bucket.title = "Unmatched";
  for (std::int64_t i = 0; i < count; ++i)
    bucket.assets.push_back(triageAsset("p" + std::to_string(i), utcDate(2024, 5, 1, 10), latitude,
                                        latitude ? std::optional<double>(0) : std::nullopt));
  for (std::int64_t s = 0; s < sessions; ++s)
    bucket.clusters.push_back({count * s / sessions, count * (s + 1) / sessions});
  return bucket;
}

// The footer at rest with `selected` photographs selected.
TriageFooterView footerFor(std::int64_t selected) {
  TriageFooterState state;
  // Only the import count and an assignment label are set; the rest of the state keeps its
  // defaults.
  state.importCount = selected;
  state.assignmentLabel = "Abbey MS 1";
  return triageFooterView(state);
}

TEST(CountTexts, TheImportMediaWindowReadsRightForOne) {
  expectCounts("import button", [](std::int64_t n) { return footerFor(n).buttonTitle; },
               {{0, "Import 0 photographs"}, {1, "Import 1 photograph"}, {2, "Import 2 photographs"}});
  expectCounts("session header", [](std::int64_t n) { return sessionLabel(0, n); },
               {{0, "Session 1 \u2014 0 photographs"},
                {1, "Session 1 \u2014 1 photograph"},
                {2, "Session 1 \u2014 2 photographs"}});

  // With no repositories, the summary reports only photographs and sessions.
  const std::vector<photos::RepositoryTarget> none;
  expectCounts(
      "photographs in the summary",
      [&](std::int64_t n) { return LibrarySelectionModel::sessionSummary({countedBucket(n, n > 0)}, none, 0.1); },
      {{0, "No photographs in this window."}, {1, "1 photograph in 1 session."}, {2, "2 photograph(s) in 1 session."}});
  expectCounts("sessions in the summary",
               [&](std::int64_t n) { return LibrarySelectionModel::sessionSummary({countedBucket(2, n)}, none, 0.1); },
               {{1, "2 photograph(s) in 1 session."}, {2, "2 photograph(s) in 2 session(s)."}});

  // Unmatched photographs 1.01 km north of the only located repository: one photograph has a
  // distance of its own and is "it"; two or more have a median and are "they".
  const std::vector<photos::RepositoryTarget> origin = {{base::UUID::random(), "Archive", 0, 0}};
  expectCounts(
      "unmatched with GPS",
      [&](std::int64_t n) {
        // All n photographs share one position, so the median equals the single distance and only
        // the verb and the pronoun change with the count.
        return LibrarySelectionModel::sessionSummary({countedBucket(n, 1, 1000 / 110'574.0)}, origin, 0.1);
      },
      {{0, "0 matched to a repository by GPS; 0 unmatched."},
       {1,
        "0 matched to a repository by GPS; 1 unmatched. 1 unmatched carries GPS \u2014 1.01 km from the nearest "
        "repository (radius 0.10 km). If it was shot there, the stored location is probably the wrong building "
        "\u2014 use Locate, or widen the radius."},
       {2,
        "0 matched to a repository by GPS; 2 unmatched. 2 unmatched carry GPS \u2014 median 1.01 km from the "
        "nearest repository (radius 0.10 km). If they were shot there, the stored location is probably the wrong "
        "building \u2014 use Locate, or widen the radius."},
       {7,
        "0 matched to a repository by GPS; 7 unmatched. 7 unmatched carry GPS \u2014 median 1.01 km from the "
        "nearest repository (radius 0.10 km). If they were shot there, the stored location is probably the wrong "
        "building \u2014 use Locate, or widen the radius."}});
  expectCounts(
      "unmatched without GPS",
      [&](std::int64_t n) { return LibrarySelectionModel::sessionSummary({countedBucket(n, 1)}, origin, 0.1); },
      {{0, "0 matched to a repository by GPS; 0 unmatched."},
       {1, "0 matched to a repository by GPS; 1 unmatched. 1 carries no GPS."},
       {2, "0 matched to a repository by GPS; 2 unmatched. 2 carry no GPS."}});

  // Texts whose noun the count never governs.
  expectCounts("selected", [](std::int64_t n) { return footerFor(n).phaseText; },
               {{0, "0 selected"}, {1, "1 selected"}, {2, "2 selected"}});
  // inWindowText already takes a count and returns the text, so it is passed as it is.
  expectCounts("in window", inWindowText, {{0, "0 in window"}, {1, "1 in window"}, {2, "2 in window"}});
}

TEST(CountTexts, TheImportFromZoteroWindowReadsRightForOne) {
  using Phase = ZoteroImportPhase;
  // Reading with no references in total shows no line at all rather than "0 of 0".
  expectCounts("references read", [](std::int64_t n) { return zoteroImportView(Phase::reading(0, n)).line; },
               {{0, std::nullopt}, {1, "0 of 1 reference"}, {2, "0 of 2 references"}});
  expectCounts("files copied", [](std::int64_t n) { return zoteroImportView(Phase::uploadingFiles(0, n, {})).line; },
               {{0, "0 of 0 files copied"}, {1, "0 of 1 file copied"}, {2, "0 of 2 files copied"}});
  expectCounts("references finished",
               [](std::int64_t n) { return zoteroImportView(Phase::finished(n, 2, 2, {})).line; },
               {{0, "0 references and 2 files are in your library."},
                {1, "1 reference and 2 files are in your library."},
                {2, "2 references and 2 files are in your library."}});
  expectCounts("files finished", [](std::int64_t n) { return zoteroImportView(Phase::finished(2, n, n, {})).line; },
               {{0, "2 references and 0 files are in your library."},
                {1, "2 references and 1 file are in your library."},
                {2, "2 references and 2 files are in your library."}});
  // When the second count falls short of the third, the files read "x of y", and the noun follows
  // the total: "0 of 1 file".
  expectCounts("files of a total", [](std::int64_t n) { return zoteroImportView(Phase::finished(2, 0, n, {})).line; },
               {{1, "2 references and 0 of 1 file are in your library."},
                {2, "2 references and 0 of 2 files are in your library."}});
  expectCounts("files needing attention",
               [](std::int64_t n) -> std::optional<std::string> {
                 // Each issue is one failed copy; the panel exists only with at least one issue,
                 // and its count line picks "needs" or "need".
                 std::vector<ZoteroImportIssue> issues;
                 for (std::int64_t i = 0; i < n; ++i)
                   issues.push_back({"K" + std::to_string(i), "f" + std::to_string(i) + ".pdf", std::nullopt,
                                     ZoteroImportIssue::Kind::copyFailed, "Because."});
                 // The total is 2 + n so that the finished files fall short of it by exactly the n
                 // issues.
                 auto panel = zoteroImportView(Phase::finished(2, 2, 2 + n, issues)).issues;
                 return panel ? std::optional(panel->countLine) : std::nullopt;
               },
               {{0, std::nullopt}, {1, "1 file needs attention"}, {2, "2 files need attention"}});
}

}  // namespace
}  // namespace orvale::app
