/*
 * Provides POSIX-backed file helpers: a private temporary folder made by mkdtemp and removed with
 * everything in it when the object goes away, and a setter for a file's modification time to the
 * nanosecond that leaves its access time alone.
 */
#include <fcntl.h>
#include <sys/stat.h>

#include <cstdlib>
#include <stdexcept>
#include <system_error>
#include <vector>

#include "orvale/testing/photo_fixtures.hpp"

namespace orvale::testkit {

TemporaryFolder::TemporaryFolder() {
  std::string pattern = (std::filesystem::temp_directory_path() / "orvale-test-XXXXXX").string();
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back('\0');
  // mkdtemp replaces the trailing XXXXXX in place, so it needs a writable, NUL-terminated copy of
  // the pattern.
  if (!::mkdtemp(buffer.data())) throw std::runtime_error("mkdtemp failed");
  path_ = buffer.data();
}

TemporaryFolder::~TemporaryFolder() {
  std::error_code ignored;
  // Tests may close folders to other users or to themselves; open them again to clean up.
  for (auto it = std::filesystem::recursive_directory_iterator(path_, ignored);
       it != std::filesystem::recursive_directory_iterator(); it.increment(ignored)) {
    // Symlinked folders are skipped so that chmod does not reach folders outside this one.
    if (it->is_directory(ignored) && !it->is_symlink(ignored)) ::chmod(it->path().c_str(), 0700);
  }
  // Every error is swallowed, because a destructor must not throw.
  std::filesystem::remove_all(path_, ignored);
}

void setModificationTime(const std::filesystem::path& file, std::chrono::system_clock::time_point time) {
  auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(time.time_since_epoch()).count();
  // The first entry leaves the access time alone; a time 1.5 s after the epoch becomes {1,
  // 500000000}.
  timespec times[2] = {{0, UTIME_OMIT}, {nanos / 1'000'000'000, nanos % 1'000'000'000}};
  if (::utimensat(AT_FDCWD, file.c_str(), times, 0) != 0) throw std::runtime_error("utimensat failed");
}

}  // namespace orvale::testkit
