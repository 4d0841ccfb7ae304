#include "orvale/base/atomic_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <system_error>

#include "orvale/base/fd_io.hpp"
#include "orvale/base/hex.hpp"
#include "orvale/base/random.hpp"
#include "orvale/base/unique_fd.hpp"

namespace orvale::base {

AtomicFile::~AtomicFile() {
  if (fd_ >= 0) ::close(fd_);
  if (created_) ::unlinkat(folder_, temporaryName_.c_str(), 0);
}

int AtomicFile::open(mode_t mode) {
  fd_ = ::openat(folder_, temporaryName_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
  if (fd_ < 0) return errno;
  created_ = true;
  return 0;
}

int AtomicFile::write(std::string_view bytes) { return writeAll(fd_, bytes); }

int AtomicFile::finish() {
  if (::fsync(fd_) != 0) return errno;
  const int closed = ::close(fd_);
  fd_ = -1;
  return closed == 0 ? 0 : errno;
}

int AtomicFile::replace(std::string_view name) {
  const std::string target(name);
  if (::renameat(folder_, temporaryName_.c_str(), folder_, target.c_str()) != 0) return errno;
  created_ = false;
  return 0;
}

int AtomicFile::placeNew(std::string_view name) {
  const std::string target(name);
  if (::renameat2(folder_, temporaryName_.c_str(), folder_, target.c_str(), RENAME_NOREPLACE) == 0) {
    created_ = false;
    return 0;
  }
  if (errno != EINVAL && errno != ENOSYS) return errno;
  // No atomic no-replace rename on this file system: a hard link does the same, and the
  // temporary name goes with the destructor.
  return ::linkat(folder_, temporaryName_.c_str(), folder_, target.c_str(), 0) == 0 ? 0 : errno;
}

void writeFileAtomically(const std::filesystem::path& file, std::string_view contents, std::filesystem::perms mode,
                         const std::function<void(const std::filesystem::path&)>& beforeRename) {
  auto check = [&](int error) {
    if (error) throw std::system_error(error, std::generic_category(), "Could not save " + file.string());
  };
  const std::filesystem::path folderPath = file.has_parent_path() ? file.parent_path() : std::filesystem::path(".");
  UniqueFd folder(::open(folderPath.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  check(folder.valid() ? 0 : errno);

  AtomicFile temporary(folder.get(), "." + file.filename().string() + "." + hexEncode(randomBytes(6)));
  check(temporary.open(0600));
  check(temporary.write(contents));
  // The mode is set before the file appears under its name, so nobody sees it half-permitted.
  check(::fchmod(temporary.fd(), static_cast<mode_t>(mode & std::filesystem::perms::mask)) == 0 ? 0 : errno);
  check(temporary.finish());
  if (beforeRename) beforeRename(folderPath / temporary.temporaryName());
  check(temporary.replace(file.filename().string()));

  // The rename itself reaches the disk only with the folder's entry.
  ::fsync(folder.get());
}

}  // namespace orvale::base
