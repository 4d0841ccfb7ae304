#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "orvale/base/logger.hpp"
#include "orvale/base/unique_fd.hpp"
#include "orvale/photos/metadata_index.hpp"
#include "orvale/photos/photo_edit_store.hpp"

namespace orvale::photos {

// The library's read-write authorisation, with the five values callers know from elsewhere.
// The folder library is authorized when its root is a readable folder and denied otherwise.
enum class AuthorizationStatus { notDetermined, restricted, denied, authorized, limited };

// What one pass over the folder did.
struct RefreshStats {
  int64_t found = 0;    // photographs and videos under the root
  int64_t read = 0;     // new or changed files whose metadata was read
  int64_t skipped = 0;  // of those, files that could not be used
  int64_t removed = 0;  // index entries whose file is gone
  bool operator==(const RefreshStats&) const = default;
};

// How far a pass over the folder has come: the new and changed files it has read of those it reads
// (both 0 while it still walks the folder).
struct IndexProgress {
  int64_t read = 0;
  int64_t toRead = 0;
  bool operator==(const IndexProgress&) const = default;
};

struct PhotoLibraryConfig {
  // The folder scanned recursively; see defaultLibraryRoot().
  std::filesystem::path root;
  // The SQLite index; see defaultIndexDatabase().
  std::filesystem::path indexDatabase;
  // Where the photographs' edits are kept (edits.folder; defaultPhotoEditsFolder() when empty),
  // with the store's test hooks.
  PhotoEditStore::Options edits = {};
  // Where exported videos are written; by default a private folder made on first use.
  std::optional<std::filesystem::path> videoExportFolder;
  std::shared_ptr<base::LogSink> log;
  // Threads that read metadata during a pass; 0 uses every core.
  unsigned readerThreads = 0;
};

// The user's photo library: a folder of photographs and videos with a metadata index that a
// background thread keeps current (a full pass at start, then a pass after each change the
// kernel reports), and the edits of its photographs. The local identifier of an asset is its
// path relative to the root, always valid UTF-8: every byte of a name that is not well-formed
// UTF-8 (and every byte of a U+FFFD in a name) is spelled as U+FFFD and two upper-case
// hexadecimal digits, so that the identifier still names exactly that one file.
//
// An edit belongs to the original file it was made from: once another file stands at the
// photograph's path (a camera's repeated "IMG_0001.JPG", a file deleted and imported again, a
// photograph saved in place by another editor) the edit counts as none everywhere, and is
// removed with a "rotation" log line; the background pass removes edits whose originals are gone.
class FolderPhotoLibrary {
 public:
  // An asset's current version, open for reading.
  struct CurrentVersion {
    base::UniqueFd fd;        // the rendered edit, or the original file
    bool edited = false;      // fd is the rendered edit (always a photograph)
    base::UniqueFd original;  // when edited: the original file the edit was made from
  };

  // Opens (or creates) the index and starts the background thread with a first pass. Throws
  // IndexError when the index database cannot be opened or created.
  explicit FolderPhotoLibrary(PhotoLibraryConfig config);
  ~FolderPhotoLibrary();
  FolderPhotoLibrary(const FolderPhotoLibrary&) = delete;
  FolderPhotoLibrary& operator=(const FolderPhotoLibrary&) = delete;

  const std::filesystem::path& root() const;
  AuthorizationStatus authorizationStatus() const;

  // Returns once every change made to the folder before the call is in the index. Blocks;
  // never call it on the main thread. Cheap when the background thread is up to date.
  void ensureCurrent();
  // The background thread's pass now running, none between passes. Never waits for the pass.
  std::optional<IndexProgress> indexProgress() const;
  // For tests and benchmarks: the calls of ensureCurrent that wait now.
  int waitingForThePass() const;
  // For tests: waits until the opening's removal of the pending edits that killed programs left
  // (PhotoEditStore::removeAbandonedOutputs) has ended. It runs once the first pass is done, beside
  // the callers that waited for it, and ends early at the stop.
  void awaitLeftoversRemoved() const;
  // Ends the background thread's pass and every later one, keeping what the pass read whole
  // (the application's quit). Returns, and so do the calls of ensureCurrent, once the index holds
  // what the pass read; at once while the pass waits for a read of the index that a slow disk holds,
  // and after about a second when such a disk holds the pass's reads of the folder or its write,
  // which then goes on by itself. From then on ensureCurrent returns as soon, and the index's reads
  // end with IndexError (see MetadataIndex::stop). Everything else keeps working; the next library
  // opened on the folder reads the rest.
  void stop();
  // Runs one full pass now, on the calling thread, and says what it did.
  RefreshStats rescan();

  const MetadataIndex& index() const;
  // The configured log, with control characters in lines spelled out (file names reach them).
  const std::shared_ptr<base::LogSink>& log() const;

  // The folder for exported videos, created (mode 0700) when missing and checked to belong to
  // this user and to be closed to others. Throws PhotoLibraryChangeError otherwise.
  std::filesystem::path videoExportFolder();

  // The asset's current version: its rendered edit when it has one made from the file now at its
  // path, else that file (see openForReading). A rotation that replaces the edit meanwhile is
  // waited out, not failed. Throws PhotoLibraryChangeError (an edit that exists but cannot be
  // read is reported, never replaced by the unedited original).
  CurrentVersion openCurrentVersion(const std::string& identifier) const;

  // The photograph's edit when it was made from the file now at its path; none otherwise.
  std::optional<PhotoEdit> currentEdit(const std::string& identifier) const;

  // The edits of the library's photographs, for editors (the rotation). Readers go through
  // openCurrentVersion and currentEdit, which check that an edit still belongs to its original.
  PhotoEditStore& edits() const;

  // Opens a library file for reading, by identifier; paths that lead out of the root (through
  // "..", an absolute path or a symbolic link) are refused, and so is anything but a regular
  // file, without waiting on it (a FIFO). Returns a descriptor the caller closes; throws
  // PhotoLibraryChangeError.
  int openForReading(const std::string& identifier) const;

 private:
  class Impl;
  std::unique_ptr<Impl> impl_;
};

// The user's pictures folder (XDG PICTURES), or ~/Pictures when none is configured.
std::filesystem::path defaultLibraryRoot();
// $XDG_CACHE_HOME/orvale/photo-index.sqlite3
std::filesystem::path defaultIndexDatabase();

}  // namespace orvale::photos
