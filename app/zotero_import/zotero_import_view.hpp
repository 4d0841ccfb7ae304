#pragma once

// What the "Import from Zotero" window shows for a phase, as plain values: the GTK view only lays
// them out, and tests read them without a display.

#include <optional>
#include <string>
#include <vector>

#include "zotero_import/zotero_import_phase.hpp"

namespace orvale::app {

struct ZoteroIssueRow {
  std::string id;
  std::string filename;
  std::optional<std::string> parentLine;  // only when present and not the file name
  std::string reason;
  std::string advice;
  bool missingSymbol = false;  // "missing" document symbol, else the exclamation one

  bool operator==(const ZoteroIssueRow&) const = default;
};

struct ZoteroIssuePanel {
  std::string countLine;  // "1 file needs attention", "3 files need attention"
  std::string note;
  std::vector<ZoteroIssueRow> rows;

  bool operator==(const ZoteroIssuePanel&) const = default;
};

struct ZoteroImportView {
  enum class Layout { progressRow, labelledBar, finished, failed };
  enum class Tone { neutral, good, attention };

  Layout layout = Layout::progressRow;
  std::string text;                 // progress row text, bar title, headline or "The import stopped."
  bool indeterminate = true;        // the bar, when there is one
  double fraction = 0;              // 0…1
  std::optional<std::string> line;  // the bar's count line or the completion line; failed: the message
  Tone tone = Tone::neutral;        // headline colour
  std::optional<ZoteroIssuePanel> issues;
  std::optional<std::string> button;  // "Try again", "Try files needing attention again"

  bool operator==(const ZoteroImportView&) const = default;
};

inline constexpr char kZoteroImportTitle[] = "Import from Zotero";
inline constexpr char kZoteroImportIntro[] =
    "Orvale reads the Zotero app on this computer and copies its collections, references and files into your "
    "library. Zotero itself is not changed.";

// Whether the issue panel of a view carries its rows; a view that already shows the phase's
// issues leaves them out, which costs nothing per issue.
enum class ZoteroIssueRows { included, leftOut };

ZoteroImportView zoteroImportView(const ZoteroImportPhase& phase, ZoteroIssueRows rows = ZoteroIssueRows::included);

std::vector<ZoteroIssueRow> zoteroIssueRows(const std::vector<ZoteroImportIssue>& issues);

}  // namespace orvale::app
