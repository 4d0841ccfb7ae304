/*
 * Deletes what a killed import left behind in two places. The temporary folder may hold video
 * export folders. The record folder and its unconfirmed-uploads folder may hold the atomic
 * writer's temporary files. sweep lists a folder's direct entries by their own type and removes
 * each one its predicate accepts. The predicates check type, exact name shape and last change
 * against the start time, plus ownership in the shared temporary folder.
 */
#include "triage/import_leftovers.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <string_view>
#include <system_error>

#include "triage/unconfirmed_uploads.hpp"

namespace orvale::app {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kVideoFolderPrefix = "orvale-videos-";
constexpr std::size_t kMkdtempSuffix = 6;
constexpr std::size_t kTemporaryDigits = 12;

bool isAlphanumeric(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); }
bool isLowerHex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }

bool isVideoExportFolderName(std::string_view name) {
  if (!name.starts_with(kVideoFolderPrefix)) return false;
  const std::string_view suffix = name.substr(kVideoFolderPrefix.size());
  // e.g. "orvale-videos-a1B2c3" matches; a seven-character or punctuated suffix does not.
  return suffix.size() == kMkdtempSuffix && std::all_of(suffix.begin(), suffix.end(), isAlphanumeric);
}

// ".conn.json.0123456789ab" or ".write-check.0123456789ab".
bool isRecordTemporaryName(std::string_view name) {
  // The base is what lies between the leading dot and the dot before the digits, "conn.json" for
  // ".conn.json.0123456789ab"; it must be "write-check" or longer than ".json" and end with it.
  if (name.size() < 2 + kTemporaryDigits || name.front() != '.') return false;
  const std::string_view digits = name.substr(name.size() - kTemporaryDigits);
  if (!std::all_of(digits.begin(), digits.end(), isLowerHex) || name[name.size() - kTemporaryDigits - 1] != '.')
    return false;
  const std::string_view base = name.substr(1, name.size() - kTemporaryDigits - 2);
  return base == "write-check" || (base.size() > 5 && base.ends_with(".json"));
}

// The temporary folder is shared: another user's folders are theirs, whoever runs this.
bool ownedByThisUser(const fs::path& path) {
  struct stat info {};
  // lstat reports a link's own owner, not its target's; only the effective user's entries qualify.
  return ::lstat(path.c_str(), &info) == 0 && info.st_uid == ::geteuid();
}

// Last changed before the cutoff; an entry whose time cannot be read is not taken for old.
bool changedBefore(const fs::directory_entry& entry, fs::file_time_type cutoff) {
  std::error_code error;
  const auto changed = entry.last_write_time(error);
  // A time that cannot be read keeps the entry.
  return !error && changed < cutoff;
}

// A folder whose own time is old may still hold a file being written now (a long video copy).
bool wholeFolderBefore(const fs::directory_entry& folder, fs::file_time_type cutoff) {
  if (!changedBefore(folder, cutoff)) return false;
  std::error_code error;
  // Only the folder's direct children are checked; a listing error also keeps the folder.
  for (fs::directory_iterator it(folder.path(), error), end; !error && it != end; it.increment(error))
    if (!changedBefore(*it, cutoff)) return false;
  return !error;
}

void removeEntry(const fs::path& path, const base::Logger& log) {
  std::error_code error;
  // Removes a folder together with its contents; a failure is only logged.
  fs::remove_all(path, error);
  if (error)
    log.warning("A leftover of an earlier run could not be removed: " + path.string() + " (" + error.message() + ")");
  else
    log.info("Removed a leftover of an earlier run: " + path.string());
}

template <class Matches>
void sweep(const fs::path& folder, const Matches& matches, const base::Logger& log) {
  if (folder.empty()) return;
  std::error_code error;
  for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
    std::error_code typeError;
    // symlink_status reports a link as a link, which is neither a directory nor a regular file, so
    // no predicate accepts it.
    const auto status = it->symlink_status(typeError);
    if (!typeError && matches(it->path().filename().string(), status, *it)) removeEntry(it->path(), log);
  }
}

}  // namespace

void removeImportLeftovers(const ImportLeftoverFolders& folders, fs::file_time_type startedAt,
                           const base::Logger& log) {
  sweep(
      folders.temporaryFolder,
      [&](const std::string& name, const fs::file_status& status, const fs::directory_entry& entry) {
        // The name is checked before ownership and contents are read, so unrelated folders cost no
        // extra disk access.
        return fs::is_directory(status) && isVideoExportFolderName(name) && ownedByThisUser(entry.path()) &&
               wholeFolderBefore(entry, startedAt);
      },
      log);
  const auto recordTemporary = [&](const std::string& name, const fs::file_status& status,
                                   const fs::directory_entry& entry) {
    return fs::is_regular_file(status) && isRecordTemporaryName(name) && changedBefore(entry, startedAt);
  };
  sweep(folders.recordFolder, recordTemporary, log);
  // The unconfirmed uploads are written by the same atomic writer, in a folder of their own.
  if (!folders.recordFolder.empty()) sweep(UnconfirmedUploads::folderIn(folders.recordFolder), recordTemporary, log);
}

}  // namespace orvale::app
