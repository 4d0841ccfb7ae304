#include "orvale/shellcore/atomic_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <system_error>

namespace orvale::shell {

namespace {

[[noreturn]] void fail(const std::filesystem::path& file, int error) {
  throw std::system_error(error, std::generic_category(), "Could not save " + file.string());
}

// Removes the temporary file unless it was renamed into place.
struct TemporaryFile {
  std::string path;
  int fd = -1;
  bool renamed = false;
  ~TemporaryFile() {
    if (fd >= 0) ::close(fd);
    if (!renamed) ::unlink(path.c_str());
  }
};

void writeAll(int fd, std::string_view bytes, const std::filesystem::path& file) {
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      fail(file, errno);
    }
    bytes.remove_prefix(static_cast<size_t>(written));
  }
}

}  // namespace

void writeFileAtomically(const std::filesystem::path& file, std::string_view contents, std::filesystem::perms mode,
                         const std::function<void(const std::filesystem::path&)>& beforeRename) {
  const std::filesystem::path folder = file.has_parent_path() ? file.parent_path() : std::filesystem::path(".");
  TemporaryFile temporary{.path = (folder / ("." + file.filename().string() + ".XXXXXX")).string()};
  temporary.fd = ::mkostemp(temporary.path.data(), O_CLOEXEC);
  if (temporary.fd < 0) {
    temporary.renamed = true;  // nothing was created
    fail(file, errno);
  }
  writeAll(temporary.fd, contents, file);
  // The mode is set before the file appears under its name, so nobody sees it half-permitted.
  if (::fchmod(temporary.fd, static_cast<mode_t>(mode & std::filesystem::perms::mask)) != 0) fail(file, errno);
  if (::fsync(temporary.fd) != 0) fail(file, errno);
  const int closed = ::close(temporary.fd);
  temporary.fd = -1;
  if (closed != 0) fail(file, errno);

  if (beforeRename) beforeRename(temporary.path);

  if (::rename(temporary.path.c_str(), file.c_str()) != 0) fail(file, errno);
  temporary.renamed = true;

  // The rename itself reaches the disk only with the folder's entry.
  const int folderFd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folderFd >= 0) {
    ::fsync(folderFd);
    ::close(folderFd);
  }
}

}  // namespace orvale::shell
