/*
 * Caches the metadata of one library root's files in an SQLite database. The files table holds
 * indexed media, skipped holds refused files with their reason, and meta records the root. The
 * constructor opens the database, rebuilding a damaged cache, and apply writes a batch of changes
 * in one transaction; window, mostRecent, lookup, find, stamps and count only read. Every call
 * shares one Connection, and Use lets only one call at a time work on it. After stop(), reads that
 * are waiting or running end with IndexError, while writes still run to completion.
 */
#include "orvale/photos/metadata_index.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <mutex>
#include <set>

#include "sqlite_statement.hpp"

namespace orvale::photos {
namespace {

using detail::execute;
using detail::Statement;

// When a database's user_version differs from this, open drops all its tables and recreates them
// empty, so changing this value discards every cached row.
constexpr int kLayoutVersion = 2;
// Identifiers bound per lookup statement; 1000 identifiers run as statements of 400, 400 and 200.
constexpr size_t kLookupBatch = 400;

// readRow reads these by position and apply binds ?1 to ?11 in this order, so all three must
// change together.
constexpr const char* kColumns =
    "identifier, size, modified_ns, media_type, creation_us, latitude, longitude, pixel_width, pixel_height, "
    "duration, video_creation_us";

// Rows without a creation_us are never matched by window's range test.
constexpr const char* kCreateTables = R"sql(
CREATE TABLE IF NOT EXISTS meta(key TEXT PRIMARY KEY, value TEXT NOT NULL) WITHOUT ROWID;
CREATE TABLE IF NOT EXISTS files(
  identifier TEXT PRIMARY KEY,
  size INTEGER NOT NULL,
  modified_ns INTEGER NOT NULL,
  media_type INTEGER NOT NULL,
  creation_us INTEGER,
  latitude REAL,
  longitude REAL,
  pixel_width INTEGER NOT NULL,
  pixel_height INTEGER NOT NULL,
  duration REAL NOT NULL,
  video_creation_us INTEGER
) WITHOUT ROWID;
CREATE INDEX IF NOT EXISTS files_by_creation ON files(creation_us, identifier);
CREATE TABLE IF NOT EXISTS skipped(
  identifier TEXT PRIMARY KEY,
  size INTEGER NOT NULL,
  modified_ns INTEGER NOT NULL,
  changed_ns INTEGER NOT NULL,
  reason TEXT NOT NULL
) WITHOUT ROWID;
)sql";

// window rounds `from` up and `to` down, so the microsecond bounds never admit a time outside the
// requested range when Date is finer than a microsecond.
int64_t microsFloor(Date date) {
  return std::chrono::floor<std::chrono::microseconds>(date.time_since_epoch()).count();
}
int64_t microsCeil(Date date) { return std::chrono::ceil<std::chrono::microseconds>(date.time_since_epoch()).count(); }
// Stored dates are floored to whole microseconds; a missing date stays SQL NULL.
std::optional<int64_t> micros(const std::optional<Date>& date) {
  if (!date) return std::nullopt;
  return microsFloor(*date);
}
Date fromMicros(int64_t value) {
  return Date(std::chrono::duration_cast<Date::duration>(std::chrono::microseconds(value)));
}

// Columns are read by their position in kColumns. A location is kept only when both coordinates
// are non-null, matching apply, which stores both or neither.
IndexedFile readRow(const Statement& row) {
  IndexedFile file;
  file.identifier = row.text(0);
  file.size = row.integer(1);
  file.modifiedNs = row.integer(2);
  file.mediaType = static_cast<MediaType>(row.integer(3));
  if (!row.isNull(4)) file.creationDate = fromMicros(row.integer(4));
  if (!row.isNull(5) && !row.isNull(6)) {
    file.latitude = row.real(5);
    file.longitude = row.real(6);
  }
  file.pixelWidth = row.integer(7);
  file.pixelHeight = row.integer(8);
  file.durationSeconds = row.real(9);
  if (!row.isNull(10)) file.videoCreationDate = fromMicros(row.integer(10));
  return file;
}

// "?,?,?" for a list of n bound values, numbered from first.
std::string placeholders(size_t first, size_t n) {
  std::string text;
  for (size_t i = 0; i < n; ++i) {
    if (i) text += ',';
    // Numbering lets a list follow fixed parameters: placeholders(4, 2) yields "?4,?5".
    text += '?' + std::to_string(first + i);
  }
  return text;
}

// Sorted and without duplicates, so each type binds once; an empty span gives an empty list, which
// callers answer with no rows.
std::vector<int64_t> distinctTypes(std::span<const MediaType> types) {
  std::set<int64_t> unique;
  for (MediaType type : types) unique.insert(static_cast<int64_t>(type));
  return {unique.begin(), unique.end()};
}

bool isDamaged(int code) {
  // Extended codes carry the primary code in the low byte, so every SQLITE_CORRUPT variant counts
  // as damage.
  code &= 0xFF;
  return code == SQLITE_CORRUPT || code == SQLITE_NOTADB;
}

constexpr const char* kStopped = "The photo index is no longer read: the application is quitting";

}  // namespace

// The database connection, shared with a read that outlives the index (see stampsRead); it
// closes with its last holder.
struct MetadataIndex::Connection {
  sqlite3* db = nullptr;
  std::mutex mutex;
  std::condition_variable freed;
  // Guarded by mutex; Use waits on freed until it is false.
  bool busy = false;  // a call uses the database
  // Set by stop() and never cleared. It is atomic because endReadAtStop reads it from inside
  // SQLite without the mutex.
  std::atomic<bool> stopped = false;
  // Lets endReadAtStop interrupt reads only; a write in progress is never cut short.
  std::atomic<bool> reading = false;  // the call using it only reads

  // Runs when the last shared holder lets go, which may be a stampsRead function that outlives the
  // index.
  ~Connection() {
    if (db) sqlite3_close_v2(db);
  }
};

namespace {

enum class Access { read, write };

// The database for one call, once no other call uses it. A read ends with IndexError at the
// stop: before its turn, while it waits for it, and at its next step once it has it.
class Use {
 public:
  // Writes wait until the database is free, even after the stop. Reads wait until it is free or
  // stopped, and a read woken by the stop throws rather than taking its turn.
  Use(MetadataIndex::Connection& connection, Access access) : connection_(connection) {
    std::unique_lock lock(connection_.mutex);
    const bool read = access == Access::read;
    connection_.freed.wait(lock, [&] { return !connection_.busy || (read && connection_.stopped); });
    if (read && connection_.stopped) throw IndexError(kStopped);
    connection_.busy = true;
    connection_.reading = read;
  }
  // Both flags are cleared under the lock, then every waiter is woken, since any waiting read or
  // write may go next.
  ~Use() {
    {
      std::lock_guard lock(connection_.mutex);
      connection_.busy = false;
      connection_.reading = false;
    }
    connection_.freed.notify_all();
  }
  Use(const Use&) = delete;
  Use& operator=(const Use&) = delete;

  sqlite3* db() const { return connection_.db; }

 private:
  MetadataIndex::Connection& connection_;
};

// Called by SQLite every few steps of a statement: a read under way ends at the stop.
int endReadAtStop(void* connection) {
  const auto& used = *static_cast<MetadataIndex::Connection*>(connection);
  return used.stopped && used.reading ? 1 : 0;
}

// Runs a read of the database once it is this call's turn. A read the stop ended says so, in place
// of SQLite's "interrupted": the caller tells the user that the application is quitting.
template <typename Read>
auto reading(MetadataIndex::Connection& connection, Read read) {
  // The database stays held for the whole read, including every statement the callback runs.
  const Use use(connection, Access::read);
  try {
    return read(use.db());
  } catch (const IndexError&) {
    // Any IndexError raised after the stop, an interrupt included, is reported as the quitting
    // message.
    if (connection.stopped) throw IndexError(kStopped);
    throw;
  }
}

// Both counts are summed to reserve space once. Files rows get changed_ns 0, skipped rows keep
// theirs, and if an identifier appears in both tables, emplace keeps the files row read first.
MetadataIndex::Stamps readStamps(MetadataIndex::Connection& connection) {
  return reading(connection, [](sqlite3* db) {
    MetadataIndex::Stamps result;
    {
      Statement total(db, "SELECT (SELECT COUNT(*) FROM files) + (SELECT COUNT(*) FROM skipped)");
      if (total.step()) result.reserve(static_cast<size_t>(total.integer(0)));
    }
    for (const char* sql : {"SELECT identifier, size, modified_ns, 0 FROM files",
                            "SELECT identifier, size, modified_ns, changed_ns FROM skipped"}) {
      Statement query(db, sql);
      while (query.step()) {
        result.emplace(query.text(0), FileStamp{query.integer(1), query.integer(2), query.integer(3), false});
      }
    }
    return result;
  });
}

}  // namespace

// A location is copied only when both coordinates are present, and a duration only for video.
LibraryAsset IndexedFile::asset() const {
  LibraryAsset asset;
  asset.localIdentifier = identifier;
  asset.creationDate = creationDate;
  if (latitude && longitude) {
    asset.latitude = latitude;
    asset.longitude = longitude;
  }
  asset.isVideo = mediaType == MediaType::video;
  asset.durationSeconds = asset.isVideo ? durationSeconds : 0;
  return asset;
}

// Errors from creating the directory are ignored here, since open reports any resulting failure. A
// cache that is corrupt or not a database loses its main, WAL and shared-memory files and is
// opened once more; any other failure, or a second failure, propagates.
MetadataIndex::MetadataIndex(const std::filesystem::path& databasePath, const std::filesystem::path& root) {
  std::error_code ignored;
  std::filesystem::create_directories(databasePath.parent_path(), ignored);
  try {
    open(databasePath, root);
  } catch (const IndexError&) {
    // Read before reset, which destroys the connection that holds the error code.
    const bool damaged = connection_->db && isDamaged(sqlite3_extended_errcode(connection_->db));
    connection_.reset();
    if (!damaged) throw;
    // A cache damaged beyond use is rebuilt from the folder.
    for (const char* suffix : {"", "-wal", "-shm"}) {
      std::filesystem::remove(databasePath.string() + suffix, ignored);
    }
    open(databasePath, root);
  }
}

MetadataIndex::~MetadataIndex() = default;

void MetadataIndex::open(const std::filesystem::path& databasePath, const std::filesystem::path& root) {
  connection_ = std::make_shared<Connection>();
  sqlite3*& db = connection_->db;
  // FULLMUTEX serialises use of the handle within SQLite as well.
  if (sqlite3_open_v2(databasePath.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX,
                      nullptr) != SQLITE_OK) {
    detail::throwSQLite(db, "open index");
  }
  ::chmod(databasePath.c_str(), 0600);
  // Waits up to five seconds for a lock held by another connection before failing as busy.
  sqlite3_busy_timeout(db, 5000);
  // The handler runs every 100 virtual machine steps, so a stopped read ends soon even in a long
  // scan.
  sqlite3_progress_handler(db, 100, endReadAtStop, connection_.get());
  execute(db, "PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL;");

  int64_t version = 0;
  {
    Statement query(db, "PRAGMA user_version");
    if (query.step()) version = query.integer(0);
  }
  // A new database reports version 0, so the drops find nothing and the tables are simply created.
  if (version != kLayoutVersion) {
    execute(db, "DROP TABLE IF EXISTS files; DROP TABLE IF EXISTS skipped; DROP TABLE IF EXISTS meta;");
  }
  execute(db, kCreateTables);
  execute(db, ("PRAGMA user_version = " + std::to_string(kLayoutVersion)).c_str());

  // One database caches one root; another root starts empty.
  std::string rootText = std::filesystem::absolute(root).lexically_normal().string();
  std::optional<std::string> storedRoot;
  {
    Statement query(db, "SELECT value FROM meta WHERE key = 'root'");
    if (query.step()) storedRoot = query.text(0);
  }
  // A new database has no stored root, so its first open records one.
  if (storedRoot != rootText) {
    execute(db, "BEGIN; DELETE FROM files; DELETE FROM skipped;");
    Statement store(db, "INSERT OR REPLACE INTO meta(key, value) VALUES('root', ?1)");
    store.bind(1, std::string_view(rootText));
    store.run();
    execute(db, "COMMIT");
  }
}

// Both bounds are inclusive. Ordering by creation then identifier gives a stable order among equal
// dates. The type list is bound from ?4 on because ?1 to ?3 are taken.
std::vector<IndexedFile> MetadataIndex::window(Date from, Date to, std::span<const MediaType> types,
                                               int64_t limit) const {
  auto kinds = distinctTypes(types);
  if (kinds.empty() || limit <= 0) return {};
  std::string sql = std::string("SELECT ") + kColumns +
                    " FROM files WHERE creation_us >= ?1 AND creation_us <= ?2 AND media_type IN (" +
                    placeholders(4, kinds.size()) + ") ORDER BY creation_us, identifier LIMIT ?3";
  return reading(*connection_, [&](sqlite3* db) {
    std::vector<IndexedFile> rows;
    Statement query(db, sql);
    query.bind(1, microsCeil(from));
    query.bind(2, microsFloor(to));
    query.bind(3, limit);
    for (size_t i = 0; i < kinds.size(); ++i) query.bind(static_cast<int>(4 + i), kinds[i]);
    while (query.step()) rows.push_back(readRow(query));
    return rows;
  });
}

// Newest first; rows with no creation date come last, since SQLite sorts NULL below every value.
std::vector<IndexedFile> MetadataIndex::mostRecent(std::span<const MediaType> types, int64_t limit) const {
  auto kinds = distinctTypes(types);
  if (kinds.empty() || limit <= 0) return {};
  std::string sql = std::string("SELECT ") + kColumns + " FROM files WHERE media_type IN (" +
                    placeholders(2, kinds.size()) + ") ORDER BY creation_us DESC, identifier DESC LIMIT ?1";
  return reading(*connection_, [&](sqlite3* db) {
    std::vector<IndexedFile> rows;
    Statement query(db, sql);
    query.bind(1, limit);
    for (size_t i = 0; i < kinds.size(); ++i) query.bind(static_cast<int>(2 + i), kinds[i]);
    while (query.step()) rows.push_back(readRow(query));
    return rows;
  });
}

// Rows come back in SQLite's order, not the input order, and identifiers not in files are simply
// absent. Empty input runs no statement but still waits for its turn.
std::vector<IndexedFile> MetadataIndex::lookup(std::span<const std::string> identifiers) const {
  return reading(*connection_, [&](sqlite3* db) {
    std::vector<IndexedFile> rows;
    for (size_t start = 0; start < identifiers.size(); start += kLookupBatch) {
      size_t n = std::min(kLookupBatch, identifiers.size() - start);
      Statement query(
          db, std::string("SELECT ") + kColumns + " FROM files WHERE identifier IN (" + placeholders(1, n) + ")");
      for (size_t i = 0; i < n; ++i) query.bind(static_cast<int>(1 + i), std::string_view(identifiers[start + i]));
      while (query.step()) rows.push_back(readRow(query));
    }
    return rows;
  });
}

std::optional<IndexedFile> MetadataIndex::find(const std::string& identifier) const {
  auto rows = lookup(std::span<const std::string>(&identifier, 1));
  if (rows.empty()) return std::nullopt;
  return rows.front();
}

MetadataIndex::Stamps MetadataIndex::stamps() const { return readStamps(*connection_); }

// The function holds the shared Connection, so it can run after the index is destroyed; it still
// ends at the stop.
std::function<MetadataIndex::Stamps()> MetadataIndex::stampsRead() const {
  return [connection = connection_] { return readStamps(*connection); };
}

int64_t MetadataIndex::count() const {
  return reading(*connection_, [](sqlite3* db) {
    Statement query(db, "SELECT COUNT(*) FROM files");
    return query.step() ? query.integer(0) : int64_t{0};
  });
}

// The flag is set under the mutex so a waiting Use cannot miss the wake-up. Waiting reads then
// throw, and a running read ends at its next progress check.
void MetadataIndex::stop() {
  {
    std::lock_guard lock(connection_->mutex);
    connection_->stopped = true;
  }
  connection_->freed.notify_all();
}

void MetadataIndex::apply(const IndexChanges& changes) {
  // An empty batch takes no turn and opens no transaction.
  if (changes.upserted.empty() && changes.skipped.empty() && changes.removed.empty()) return;
  const Use use(*connection_, Access::write);
  sqlite3* const db = use.db();
  // IMMEDIATE takes the write lock at the start, so waiting on another connection happens before
  // any change is made.
  execute(db, "BEGIN IMMEDIATE");
  try {
    Statement removeFile(db, "DELETE FROM files WHERE identifier = ?1");
    Statement removeSkipped(db, "DELETE FROM skipped WHERE identifier = ?1");
    // Removals come first, so an identifier that is both removed and upserted ends up present.
    for (const auto& identifier : changes.removed) {
      removeFile.bind(1, std::string_view(identifier));
      removeFile.run();
      removeSkipped.bind(1, std::string_view(identifier));
      removeSkipped.run();
    }
    Statement upsert(db, std::string("INSERT OR REPLACE INTO files(") + kColumns +
                             ") VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11)");
    for (const auto& file : changes.upserted) {
      upsert.bind(1, std::string_view(file.identifier));
      upsert.bind(2, file.size);
      upsert.bind(3, file.modifiedNs);
      upsert.bind(4, static_cast<int64_t>(file.mediaType));
      upsert.bind(5, micros(file.creationDate));
      const bool located = file.latitude && file.longitude;
      // Coordinates are stored together or not at all.
      upsert.bind(6, located ? file.latitude : std::nullopt);
      upsert.bind(7, located ? file.longitude : std::nullopt);
      upsert.bind(8, file.pixelWidth);
      upsert.bind(9, file.pixelHeight);
      upsert.bind(10, file.durationSeconds);
      upsert.bind(11, micros(file.videoCreationDate));
      upsert.run();
    }
    Statement skip(db,
                   "INSERT OR REPLACE INTO skipped(identifier, size, modified_ns, changed_ns, reason) "
                   "VALUES(?1, ?2, ?3, ?4, ?5)");
    for (const auto& file : changes.skipped) {
      skip.bind(1, std::string_view(file.identifier));
      skip.bind(2, file.size);
      skip.bind(3, file.modifiedNs);
      skip.bind(4, file.changedNs);
      skip.bind(5, std::string_view(file.reason));
      skip.run();
    }
    execute(db, "COMMIT");
  } catch (...) {
    sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
    throw;
  }
}

}  // namespace orvale::photos
