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
  // Puts the file layer in place, holding nothing. Only connections opened from then on can be
  // held: one opened before a hold is made (a library's index, opened with the library) needs it.
  static void prepare();

 protected:
  struct Writes {};
  // Holds the writes instead.
  HeldDatabaseReads(const std::filesystem::path& database, Writes);
};

// Holds every write to one SQLite database, to its file or to its write-ahead log, as a disk that
// does not answer holds a commit; reads pass. What is said of the reads above holds of the writes.
class HeldDatabaseWrites : public HeldDatabaseReads {
 public:
  explicit HeldDatabaseWrites(const std::filesystem::path& database) : HeldDatabaseReads(database, Writes{}) {}
};

// Makes every read of one SQLite database file take `perRead`, as a slow network home does: for
// benchmarks, which print durations (tests hold the reads instead). The database must exist.
class SlowDatabaseReads {
 public:
  SlowDatabaseReads(const std::filesystem::path& database, std::chrono::milliseconds perRead);
  ~SlowDatabaseReads();
  SlowDatabaseReads(const SlowDatabaseReads&) = delete;
  SlowDatabaseReads& operator=(const SlowDatabaseReads&) = delete;

 protected:
  struct Writes {};
  SlowDatabaseReads(const std::filesystem::path& database, std::chrono::milliseconds perWrite, Writes);
};

// Makes every write to one SQLite database, to its file or to its write-ahead log, take `perWrite`,
// as a slow disk does; reads pass.
class SlowDatabaseWrites : public SlowDatabaseReads {
 public:
  SlowDatabaseWrites(const std::filesystem::path& database, std::chrono::milliseconds perWrite)
      : SlowDatabaseReads(database, perWrite, Writes{}) {}
};

}  // namespace orvale::testkit
