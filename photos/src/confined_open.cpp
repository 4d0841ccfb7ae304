#include "confined_open.hpp"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <memory>
#include <string>

#include "library_scan.hpp"
#include "orvale/base/unique_fd.hpp"

namespace orvale::photos::detail {
namespace {

int openWithRealPath(const std::filesystem::path& root, std::string_view identifier, int flags) {
  std::unique_ptr<char, decltype(&std::free)> rootReal(::realpath(root.c_str(), nullptr), &std::free);
  std::unique_ptr<char, decltype(&std::free)> target(
      ::realpath((root / std::string(identifier)).c_str(), nullptr), &std::free);
  if (!rootReal || !target) return -1;
  if (!liesWithin(rootReal.get(), target.get())) {
    errno = EXDEV;
    return -1;
  }
  return ::open(target.get(), flags | O_NOFOLLOW | O_CLOEXEC);
}

}  // namespace

bool isPlainRelativePath(std::string_view identifier) {
  if (identifier.empty() || identifier.front() == '/') return false;
  if (identifier.find('\0') != std::string_view::npos) return false;
  size_t start = 0;
  while (start <= identifier.size()) {
    size_t end = identifier.find('/', start);
    if (end == std::string_view::npos) end = identifier.size();
    std::string_view part = identifier.substr(start, end - start);
    if (part.empty() || part == "." || part == "..") return false;
    start = end + 1;
  }
  return true;
}

int openBeneath(const std::filesystem::path& root, std::string_view identifier, int flags) {
  if (!isPlainRelativePath(identifier)) {
    errno = EINVAL;
    return -1;
  }
  const base::UniqueFd rootFd(::open(root.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (!rootFd.valid()) return -1;
  open_how how{};
  how.flags = static_cast<uint64_t>(flags | O_CLOEXEC);
  how.resolve = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;
  std::string relative(identifier);
  int fd = static_cast<int>(::syscall(SYS_openat2, rootFd.get(), relative.c_str(), &how, sizeof how));
  if (fd >= 0) return fd;
  int saved = errno;
  // No openat2 here (old kernel, or a sandbox that filters it), or an absolute link, which
  // openat2 refuses even when it points inside the root: resolve and check by hand.
  if (saved == ENOSYS || saved == EPERM || saved == EXDEV) return openWithRealPath(root, identifier, flags);
  errno = saved;
  return -1;
}

}  // namespace orvale::photos::detail
