#pragma once

#include <chrono>
#include <filesystem>
#include <string>

namespace orvale::testkit {

// Holds every read of one SQLite database file until the test lets the reads go, as a slow network
// home holds them: a stop of the program's does not end the hold, and neither does anything but
// release() or the guard (HeldUntilStopped::kGuard, after which no read waits), which only ends a
// test that would otherwise never end. Works through an SQLite file layer that passes every other
// file through; the database must exist (a new one is written before it is read).
class HeldDatabaseReads {
 public:
  explicit HeldDatabaseReads(const std::filesystem::path& database);
  // Holds only the reads of the first page of one table, where every read of the table begins:
  // the database's opening, which reads its header and schema, passes. The writes its write-ahead
  // log still holds are moved into the file first, so that the table is read from the file.
  HeldDatabaseReads(const std::filesystem::path& database, const std::string& table);
  // Lets the reads go, and reads no longer wait.
  ~HeldDatabaseReads();
  HeldDatabaseReads(const HeldDatabaseReads&) = delete;
  HeldDatabaseReads& operator=(const HeldDatabaseReads&) = delete;

  // Blocks until a read is held; false when none came within the guard.
  bool waitUntilReached();
  // Reads being held now.
  int holding();
  // Reads the guard let go.
  int outlasted();
  // Lets every held read go; later reads pass at once.
  void release();
};

// Makes every read of one SQLite database file take `perRead`, as a slow network home does: for
// benchmarks, which print durations (tests hold the reads instead). The database must exist.
class SlowDatabaseReads {
 public:
  SlowDatabaseReads(const std::filesystem::path& database, std::chrono::milliseconds perRead);
  ~SlowDatabaseReads();
  SlowDatabaseReads(const SlowDatabaseReads&) = delete;
  SlowDatabaseReads& operator=(const SlowDatabaseReads&) = delete;
};

}  // namespace orvale::testkit
