#pragma once

// What one Zotero import run shows: its phase, and the attachment files that need attention.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace orvale::app {

// One attachment file that was not copied. `id` is the attachment key (a new UUID when the key
// matches no attachment of the run).
struct ZoteroImportIssue {
  enum class Kind { missingFromMac, emptyInZotero, copyFailed };

  std::string id;
  std::string filename;
  std::optional<std::string> parentTitle;
  Kind kind = Kind::copyFailed;
  std::string reason;

  bool operator==(const ZoteroImportIssue&) const = default;
};

// The progress of one run; equal when the case and every field of it are equal.
struct ZoteroImportPhase {
  enum class Case { idle, checkingZotero, reading, staging, serverWriting, uploadingFiles, finished, failed };

  Case kind = Case::idle;
  std::int64_t done = 0;                    // reading, uploadingFiles
  std::int64_t total = 0;                   // reading, uploadingFiles
  std::string text{};                       // serverWriting: the service's action; failed: the sentence
  std::int64_t items = 0;                   // finished
  std::int64_t files = 0;                   // finished
  std::int64_t totalFiles = 0;              // finished
  std::vector<ZoteroImportIssue> issues{};  // uploadingFiles, finished; sorted by file name

  static ZoteroImportPhase idle() { return {}; }
  static ZoteroImportPhase checkingZotero() { return {.kind = Case::checkingZotero}; }
  static ZoteroImportPhase reading(std::int64_t done, std::int64_t total) {
    return {.kind = Case::reading, .done = done, .total = total};
  }
  static ZoteroImportPhase staging() { return {.kind = Case::staging}; }
  static ZoteroImportPhase serverWriting(std::string action) {
    return {.kind = Case::serverWriting, .text = std::move(action)};
  }
  static ZoteroImportPhase uploadingFiles(std::int64_t done, std::int64_t total,
                                          std::vector<ZoteroImportIssue> issues) {
    return {.kind = Case::uploadingFiles, .done = done, .total = total, .issues = std::move(issues)};
  }
  static ZoteroImportPhase finished(std::int64_t items, std::int64_t files, std::int64_t totalFiles,
                                    std::vector<ZoteroImportIssue> issues) {
    return {
        .kind = Case::finished, .items = items, .files = files, .totalFiles = totalFiles, .issues = std::move(issues)};
  }
  static ZoteroImportPhase failed(std::string sentence) { return {.kind = Case::failed, .text = std::move(sentence)}; }

  bool operator==(const ZoteroImportPhase&) const = default;
};

}  // namespace orvale::app
