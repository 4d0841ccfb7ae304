#include "orvale/testing/held_database_reads.hpp"

#include <sqlite3.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>

#include "orvale/testing/held_until_stopped.hpp"

namespace orvale::testkit {
namespace {

// Never destroyed: a connection may still read while the process exits.
struct Hold {
  std::atomic<bool> active{false};
  std::mutex mutex;
  std::condition_variable changed;
  std::string database;                  // the full path SQLite opens it by
  std::chrono::milliseconds perRead{0};  // a slow read (or write) instead of a hold
  sqlite3_int64 onlyAt = -1;             // when not negative, only the reads at this offset
  bool writes = false;                   // the writes, to the file or its write-ahead log, instead
  bool released = false;
  int reached = 0;
  int holding = 0;
  int outlasted = 0;
};

Hold& hold() {
  static auto* made = new Hold();
  return *made;
}

void waitWhileHeld(const char* name, sqlite3_int64 offset, bool write) {
  Hold& h = hold();
  if (!name || !h.active) return;
  std::unique_lock lock(h.mutex);
  if (h.released || write != h.writes || (h.onlyAt >= 0 && offset != h.onlyAt)) return;
  if (h.database != name && !(write && h.database + "-wal" == name)) return;
  if (h.perRead.count() > 0) {
    const auto perRead = h.perRead;
    lock.unlock();
    std::this_thread::sleep_for(perRead);
    return;
  }
  ++h.reached;
  ++h.holding;
  h.changed.notify_all();
  if (!h.changed.wait_for(lock, HeldUntilStopped::kGuard, [&] { return h.released; })) {
    // The guard ends the whole hold: a test that waits for the reads then fails once, not at each.
    ++h.outlasted;
    h.released = true;
  }
  --h.holding;
}

// The file layer SQLite opened, and the file's name, which SQLite keeps valid until the close.
sqlite3_vfs* passedVfs = nullptr;

struct HeldFile {
  sqlite3_file base;
  const char* name;
  sqlite3_file* passed() { return reinterpret_cast<sqlite3_file*>(this + 1); }
};

sqlite3_file* passed(sqlite3_file* file) { return reinterpret_cast<HeldFile*>(file)->passed(); }
const sqlite3_io_methods& methods(sqlite3_file* file) { return *passed(file)->pMethods; }

const sqlite3_io_methods kHeldMethods = {
    .iVersion = 3,
    .xClose = [](sqlite3_file* f) { return methods(f).xClose(passed(f)); },
    .xRead =
        [](sqlite3_file* f, void* buffer, int amount, sqlite3_int64 offset) {
          waitWhileHeld(reinterpret_cast<HeldFile*>(f)->name, offset, false);
          return methods(f).xRead(passed(f), buffer, amount, offset);
        },
    .xWrite =
        [](sqlite3_file* f, const void* buffer, int amount, sqlite3_int64 offset) {
          waitWhileHeld(reinterpret_cast<HeldFile*>(f)->name, offset, true);
          return methods(f).xWrite(passed(f), buffer, amount, offset);
        },
    .xTruncate = [](sqlite3_file* f, sqlite3_int64 size) { return methods(f).xTruncate(passed(f), size); },
    .xSync = [](sqlite3_file* f, int flags) { return methods(f).xSync(passed(f), flags); },
    .xFileSize = [](sqlite3_file* f, sqlite3_int64* size) { return methods(f).xFileSize(passed(f), size); },
    .xLock = [](sqlite3_file* f, int level) { return methods(f).xLock(passed(f), level); },
    .xUnlock = [](sqlite3_file* f, int level) { return methods(f).xUnlock(passed(f), level); },
    .xCheckReservedLock = [](sqlite3_file* f, int* out) { return methods(f).xCheckReservedLock(passed(f), out); },
    .xFileControl = [](sqlite3_file* f, int op, void* arg) { return methods(f).xFileControl(passed(f), op, arg); },
    .xSectorSize = [](sqlite3_file* f) { return methods(f).xSectorSize(passed(f)); },
    .xDeviceCharacteristics = [](sqlite3_file* f) { return methods(f).xDeviceCharacteristics(passed(f)); },
    .xShmMap = [](sqlite3_file* f, int region, int size, int extend,
                  void volatile** mapped) { return methods(f).xShmMap(passed(f), region, size, extend, mapped); },
    .xShmLock = [](sqlite3_file* f, int offset, int n,
                   int flags) { return methods(f).xShmLock(passed(f), offset, n, flags); },
    .xShmBarrier = [](sqlite3_file* f) { methods(f).xShmBarrier(passed(f)); },
    .xShmUnmap = [](sqlite3_file* f, int remove) { return methods(f).xShmUnmap(passed(f), remove); },
    // No mapped pages: every read goes through xRead.
    .xFetch =
        [](sqlite3_file*, sqlite3_int64, int, void** pages) {
          *pages = nullptr;
          return SQLITE_OK;
        },
    .xUnfetch = [](sqlite3_file*, sqlite3_int64, void*) { return SQLITE_OK; },
};

int openHeld(sqlite3_vfs*, const char* name, sqlite3_file* file, int flags, int* outFlags) {
  auto* held = reinterpret_cast<HeldFile*>(file);
  held->name = name;
  const int result = passedVfs->xOpen(passedVfs, name, held->passed(), flags, outFlags);
  held->base.pMethods = held->passed()->pMethods ? &kHeldMethods : nullptr;
  return result;
}

// The process's default file layer from the first hold on: the one before it, with reads held.
void install() {
  static std::once_flag once;
  std::call_once(once, [] {
    passedVfs = sqlite3_vfs_find(nullptr);
    static sqlite3_vfs held = *passedVfs;
    held.pNext = nullptr;
    held.zName = "orvale-held-reads";
    held.szOsFile = static_cast<int>(sizeof(HeldFile)) + passedVfs->szOsFile;
    held.xOpen = openHeld;
    sqlite3_vfs_register(&held, 1);
  });
}

// Where the first page of the table lies in the database file, once the writes still in its
// write-ahead log are in the file: a read of a page the log holds reads the log.
sqlite3_int64 firstPageOf(const std::filesystem::path& database, const std::string& table) {
  sqlite3* db = nullptr;
  sqlite3_int64 offset = -1;
  if (sqlite3_open_v2(database.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK &&
      sqlite3_busy_timeout(db, 60'000) == SQLITE_OK &&
      sqlite3_exec(db, "PRAGMA wal_checkpoint(TRUNCATE)", nullptr, nullptr, nullptr) == SQLITE_OK) {
    sqlite3_stmt* query = nullptr;
    const char* sql =
        "SELECT (rootpage - 1) * (SELECT page_size FROM pragma_page_size) FROM sqlite_schema WHERE name = ?1";
    if (sqlite3_prepare_v2(db, sql, -1, &query, nullptr) == SQLITE_OK &&
        sqlite3_bind_text(query, 1, table.c_str(), -1, SQLITE_TRANSIENT) == SQLITE_OK &&
        sqlite3_step(query) == SQLITE_ROW) {
      offset = sqlite3_column_int64(query, 0);
    }
    sqlite3_finalize(query);
  }
  sqlite3_close_v2(db);
  if (offset < 0) throw std::runtime_error("the database " + database.string() + " has no table " + table);
  return offset;
}

// Reads of the database wait from now on (only those at `onlyAt` when it is not negative): for the
// delay when there is one, else until released.
void watch(const std::filesystem::path& database, std::chrono::milliseconds perRead, sqlite3_int64 onlyAt = -1,
           bool writes = false) {
  install();
  Hold& h = hold();
  std::lock_guard lock(h.mutex);
  h.database = std::filesystem::weakly_canonical(database).string();
  h.onlyAt = onlyAt;
  h.writes = writes;
  h.perRead = perRead;
  h.released = false;
  h.reached = h.holding = h.outlasted = 0;
  h.active = true;
}

}  // namespace

HeldDatabaseReads::HeldDatabaseReads(const std::filesystem::path& database) {
  watch(database, std::chrono::milliseconds(0));
}

HeldDatabaseReads::HeldDatabaseReads(const std::filesystem::path& database, const std::string& table) {
  watch(database, std::chrono::milliseconds(0), firstPageOf(database, table));
}

HeldDatabaseReads::~HeldDatabaseReads() {
  release();
  hold().active = false;
}

void HeldDatabaseReads::prepare() { install(); }

bool HeldDatabaseReads::waitUntilReached() {
  Hold& h = hold();
  std::unique_lock lock(h.mutex);
  return h.changed.wait_for(lock, HeldUntilStopped::kGuard, [&] { return h.reached > 0; });
}

int HeldDatabaseReads::holding() {
  std::lock_guard lock(hold().mutex);
  return hold().holding;
}

int HeldDatabaseReads::outlasted() {
  std::lock_guard lock(hold().mutex);
  return hold().outlasted;
}

void HeldDatabaseReads::release() {
  Hold& h = hold();
  std::lock_guard lock(h.mutex);
  h.released = true;
  h.changed.notify_all();
}

HeldDatabaseReads::HeldDatabaseReads(const std::filesystem::path& database, Writes) {
  watch(database, std::chrono::milliseconds(0), -1, true);
}

SlowDatabaseReads::SlowDatabaseReads(const std::filesystem::path& database, std::chrono::milliseconds perRead) {
  watch(database, perRead);
}

SlowDatabaseReads::SlowDatabaseReads(const std::filesystem::path& database, std::chrono::milliseconds perWrite,
                                     Writes) {
  watch(database, perWrite, -1, true);
}

SlowDatabaseReads::~SlowDatabaseReads() { hold().active = false; }

}  // namespace orvale::testkit
