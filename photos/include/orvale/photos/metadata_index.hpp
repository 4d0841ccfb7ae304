#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <vector>

#include "orvale/photos/library_asset.hpp"

namespace orvale::photos {

// What the index knows of one photograph or video.
struct IndexedFile {
  std::string identifier;  // path relative to the library root
  int64_t size = 0;
  int64_t modifiedNs = 0;  // file modification time, nanoseconds since the epoch
  MediaType mediaType = MediaType::unknown;
  // The EXIF capture date (videos: the container's creation time), else the modification time.
  std::optional<Date> creationDate;
  std::optional<double> latitude;
  std::optional<double> longitude;
  int64_t pixelWidth = 0;  // upright
  int64_t pixelHeight = 0;
  double durationSeconds = 0;
  std::optional<Date> videoCreationDate;

  LibraryAsset asset() const;
  bool operator==(const IndexedFile&) const = default;
};

// A file the index saw and could not use, with the reason; kept so it is not read again until
// it changes.
struct SkippedFile {
  std::string identifier;
  int64_t size = 0;
  int64_t modifiedNs = 0;
  // The inode change time: a file skipped because it could not be read is tried again when its
  // permissions change, which leaves size and modification time alone.
  int64_t changedNs = 0;
  std::string reason;
};

// Size and modification time: what tells whether a file must be read again.
struct FileStamp {
  int64_t size = 0;
  int64_t modifiedNs = 0;
  int64_t changedNs = 0;  // skipped files only; 0 for the others
  bool seen = false;      // for the caller's bookkeeping; the index leaves it false
};

// One batch of changes, applied in a single transaction: first the removals (from both the
// used and the skipped files), then the rest. A file read again after a change is removed and
// then stored afresh, whichever list it lands in.
struct IndexChanges {
  std::vector<std::string> removed;
  std::vector<IndexedFile> upserted;
  std::vector<SkippedFile> skipped;
};

class IndexError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The SQLite metadata index of one library root. Safe to use from several threads: one call at a
// time uses the database, the others wait for it.
class MetadataIndex {
 public:
  // Opens or creates the database. A database for another root, of another layout, or damaged
  // beyond use is started afresh: it only caches what the folder holds.
  MetadataIndex(const std::filesystem::path& databasePath, const std::filesystem::path& root);
  ~MetadataIndex();
  MetadataIndex(const MetadataIndex&) = delete;
  MetadataIndex& operator=(const MetadataIndex&) = delete;

  // Files created in [from, to], oldest first, at most limit of them.
  std::vector<IndexedFile> window(Date from, Date to, std::span<const MediaType> types, int64_t limit) const;
  // Newest first, at most limit.
  std::vector<IndexedFile> mostRecent(std::span<const MediaType> types, int64_t limit) const;
  // The files among identifiers, in no particular order.
  std::vector<IndexedFile> lookup(std::span<const std::string> identifiers) const;
  std::optional<IndexedFile> find(const std::string& identifier) const;

  // Stamps of every file the index holds, used and skipped alike.
  using Stamps = std::unordered_map<std::string, FileStamp>;
  Stamps stamps() const;
  // stamps(), as a call that stays valid once the index is gone: a read that nothing waits for
  // may outlive it, and the database closes when the read ends.
  std::function<Stamps()> stampsRead() const;
  int64_t count() const;

  void apply(const IndexChanges& changes);

  // The application's quit: from now on the reads (every call but apply) end with IndexError,
  // those waiting for another call's turn and those under way at their next step too, since a
  // slow disk holds a read for as long as it likes. Writes go on.
  void stop();

  // The database connection, which no caller sees into.
  struct Connection;

 private:
  void open(const std::filesystem::path& databasePath, const std::filesystem::path& root);

  std::shared_ptr<Connection> connection_;
};

}  // namespace orvale::photos
