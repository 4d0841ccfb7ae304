/*
 * Turns an import phase into the plain values the window shows: each phase case maps to one
 * layout, with bar building progress bars, panel building issue panels and advice giving per-issue
 * advice. zoteroIssueRows is also exposed on its own, and the rows argument lets a caller skip
 * rebuilding rows it already shows.
 */
#include "zotero_import/zotero_import_view.hpp"

#include <algorithm>

#include "platform/count_text.hpp"

namespace orvale::app {

namespace {

// Plain decimal digits, never grouped, whatever the locale.
std::string number(std::int64_t value) { return std::to_string(value); }

// A total below 1 means the count is not known yet, so the bar spins and its fraction stays 0;
// otherwise done/total is clamped, so 7 of 4 shows a full bar and a negative done an empty one.
ZoteroImportView bar(std::string title, std::int64_t done, std::int64_t total, std::optional<std::string> line) {
  ZoteroImportView view;
  view.layout = ZoteroImportView::Layout::labelledBar;
  view.text = std::move(title);
  view.indeterminate = total < 1;
  view.fraction = total < 1 ? 0 : std::clamp(static_cast<double>(done) / static_cast<double>(total), 0.0, 1.0);
  view.line = std::move(line);
  return view;
}

// copyFailed falls out of the switch to the shared retry advice, and so does any value outside the
// listed cases.
std::string advice(ZoteroImportIssue::Kind kind) {
  switch (kind) {
    case ZoteroImportIssue::Kind::missingFromMac:
      return "Open the attachment in Zotero to download it. If Zotero cannot open it, reattach or remove it there.";
    case ZoteroImportIssue::Kind::emptyInZotero:
      return "Open the attachment in Zotero and let it finish downloading, then try again.";
    case ZoteroImportIssue::Kind::copyFailed: break;
  }
  return "Try this file again. Files already copied will not be sent twice.";
}

// No panel at all when there are no issues. The note depends on whether files are still being
// copied; with leftOut the panel keeps its count line and note but its rows stay empty.
std::optional<ZoteroIssuePanel> panel(const std::vector<ZoteroImportIssue>& issues, bool importContinues,
                                      ZoteroIssueRows rows) {
  if (issues.empty()) return std::nullopt;
  ZoteroIssuePanel out;
  out.countLine = countText(static_cast<std::int64_t>(issues.size()), "file needs", "files need") + " attention";
  out.note = importContinues ? "The import is continuing with the remaining files."
                             : "Fix these in Zotero, then try only the unfinished files again.";
  if (rows == ZoteroIssueRows::included) out.rows = zoteroIssueRows(issues);
  return out;
}

ZoteroImportView progressRow(std::string text) {
  ZoteroImportView view;
  view.text = std::move(text);
  return view;
}

}  // namespace

std::vector<ZoteroIssueRow> zoteroIssueRows(const std::vector<ZoteroImportIssue>& issues) {
  std::vector<ZoteroIssueRow> rows;
  rows.reserve(issues.size());
  for (const auto& issue : issues) {
    std::optional<std::string> parent;
    // The parent title is dropped when it repeats the file name, so a row never shows the same
    // text twice.
    if (issue.parentTitle && *issue.parentTitle != issue.filename) parent = issue.parentTitle;
    rows.push_back({issue.id, issue.filename, parent, issue.reason, advice(issue.kind),
                    issue.kind == ZoteroImportIssue::Kind::missingFromMac});
  }
  return rows;
}

ZoteroImportView zoteroImportView(const ZoteroImportPhase& phase, ZoteroIssueRows rows) {
  using Case = ZoteroImportPhase::Case;
  switch (phase.kind) {
    case Case::idle:
    case Case::checkingZotero: return progressRow("Looking for the Zotero app\u2026");
    case Case::reading:
      return bar("Reading the library\u2026", phase.done, phase.total,
                 phase.total >= 1
                     ? std::optional(number(phase.done) + " of " + countText(phase.total, "reference", "references"))
                     : std::nullopt);
    case Case::staging: return progressRow("Sending the library to Orvale\u2026");
    case Case::serverWriting: return progressRow(phase.text.empty() ? "Copying references\u2026" : phase.text);
    case Case::uploadingFiles: {
      auto view = bar("Copying files\u2026", phase.done, phase.total,
                      number(phase.done) + " of " + countText(phase.total, "file copied", "files copied"));
      view.issues = panel(phase.issues, true, rows);
      return view;
    }
    case Case::finished: {
      ZoteroImportView view;
      view.layout = ZoteroImportView::Layout::finished;
      const bool attention = !phase.issues.empty();
      view.text = attention ? "Import finished with files needing attention" : "Import complete";
      view.tone = attention ? ZoteroImportView::Tone::attention : ZoteroImportView::Tone::good;
      view.indeterminate = false;
      // Files read "x of total" only when some were not copied: with 3 of 5, "3 of " plus the
      // count text for 5; with all 5 copied, or no total known, only the count of files copied.
      view.line = countText(phase.items, "reference", "references") + " and " +
                  (phase.totalFiles > 0 && phase.files < phase.totalFiles
                       ? number(phase.files) + " of " + countText(phase.totalFiles, "file", "files")
                       : countText(phase.files, "file", "files")) +
                  " are in your library.";
      view.issues = panel(phase.issues, false, rows);
      if (attention) view.button = "Try files needing attention again";
      return view;
    }
    case Case::failed: {
      ZoteroImportView view;
      view.layout = ZoteroImportView::Layout::failed;
      view.text = "The import stopped.";
      view.tone = ZoteroImportView::Tone::attention;
      view.indeterminate = false;
      view.line = phase.text;
      view.button = "Try again";
      return view;
    }
  }
  // Reached only for a kind value outside the listed cases, which falls back to the first screen.
  return progressRow("Looking for the Zotero app\u2026");
}

}  // namespace orvale::app
