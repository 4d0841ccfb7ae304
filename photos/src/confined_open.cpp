/*
 * Opens files below a root folder without letting a path lead out of it. openBeneath decodes an
 * identifier, requires a plain relative path, and resolves it with openat2 confined beneath the
 * root. When that call is unavailable or refuses an absolute link, it falls back to realpath and a
 * containment check. openWithoutLinks refuses every symbolic link, either through openat2 or by a
 * component-by-component walk with O_NOFOLLOW. keepIfRegularFile closes anything that is not a
 * regular file.
 */
#include "confined_open.hpp"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <memory>
#include <string>

#include "identifier_encoding.hpp"
#include "library_scan.hpp"
#include "orvale/base/unique_fd.hpp"

namespace orvale::photos::detail {
namespace {

// Both paths are fully resolved, so the links inside them are followed. The target is accepted
// only when liesWithin places it inside the resolved root; otherwise errno is EXDEV. O_NOFOLLOW
// makes the open fail if the last component has been swapped for a link since the check.
int openWithRealPath(const std::filesystem::path& root, const std::string& path, int flags) {
  std::unique_ptr<char, decltype(&std::free)> rootReal(::realpath(root.c_str(), nullptr), &std::free);
  std::unique_ptr<char, decltype(&std::free)> target(::realpath((root / path).c_str(), nullptr), &std::free);
  if (!rootReal || !target) return -1;
  if (!liesWithin(rootReal.get(), target.get())) {
    errno = EXDEV;
    return -1;
  }
  return ::open(target.get(), flags | O_NOFOLLOW | O_CLOEXEC);
}

}  // namespace

bool isPlainRelativePath(std::string_view path) {
  if (path.empty() || path.front() == '/') return false;
  if (path.find('\0') != std::string_view::npos) return false;
  size_t start = 0;
  // The bound `<=` lets the part after the last slash be checked too. For "a/b" the parts are "a"
  // and "b", then start becomes 4 and the loop ends. "a/" yields a final empty part, which is
  // rejected.
  while (start <= path.size()) {
    size_t end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    std::string_view part = path.substr(start, end - start);
    if (part.empty() || part == "." || part == "..") return false;
    start = end + 1;
  }
  return true;
}

int openBeneath(const std::filesystem::path& root, std::string_view identifier, int flags) {
  const auto path = decodeIdentifier(identifier);
  if (!path || !isPlainRelativePath(*path)) {
    errno = EINVAL;
    return -1;
  }
  const base::UniqueFd rootFd(::open(root.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (!rootFd.valid()) return -1;
  open_how how{};
  how.flags = static_cast<uint64_t>(flags | O_CLOEXEC);
  // RESOLVE_BENEATH fails any resolution that would leave rootFd, whether through ".." or through
  // a link. RESOLVE_NO_MAGICLINKS also refuses procfs-style magic links.
  how.resolve = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;
  int fd = static_cast<int>(::syscall(SYS_openat2, rootFd.get(), path->c_str(), &how, sizeof how));
  if (fd >= 0) return fd;
  int saved = errno;
  // No openat2 here (old kernel, or a sandbox that filters it), or an absolute link, which
  // openat2 refuses even when it points inside the root: resolve and check by hand.
  if (saved == ENOSYS || saved == EPERM || saved == EXDEV) return openWithRealPath(root, *path, flags);
  errno = saved;
  return -1;
}

int openWithoutLinks(int folder, std::string_view path, int flags) {
  if (!isPlainRelativePath(path)) {
    errno = EINVAL;
    return -1;
  }
  const std::string relative(path);
  open_how how{};
  how.flags = static_cast<uint64_t>(flags | O_NOFOLLOW | O_CLOEXEC);
  // Here every symbolic link fails, including ones that stay inside the folder.
  how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS;
  const int fd = static_cast<int>(::syscall(SYS_openat2, folder, relative.c_str(), &how, sizeof how));
  // Only a missing or filtered openat2 leads to the walk below; every other error, ELOOP for a
  // link included, is returned as it is.
  if (fd >= 0 || (errno != ENOSYS && errno != EPERM)) return fd;
  // Without openat2: one component at a time, none of them followed when it is a link.
  base::UniqueFd current;
  size_t start = 0;
  // Each directory is opened relative to the previous one with O_NOFOLLOW. For "a/b/c.jpg" this
  // opens "a" in folder, then "b" in a, then "c.jpg" in b.
  for (size_t slash; (slash = relative.find('/', start)) != std::string::npos; start = slash + 1) {
    const std::string part = relative.substr(start, slash - start);
    base::UniqueFd next(::openat(current.valid() ? current.get() : folder, part.c_str(),
                                 O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!next.valid()) return -1;
    current = std::move(next);
  }
  return ::openat(current.valid() ? current.get() : folder, relative.c_str() + start, flags | O_NOFOLLOW | O_CLOEXEC);
}

int keepIfRegularFile(int fd) {
  if (fd < 0) return fd;
  struct stat st {};
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) return fd;
  // If fstat failed, st is still zeroed, so the error becomes EINVAL.
  const int error = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
  ::close(fd);
  errno = error;
  return -1;
}

}  // namespace orvale::photos::detail
