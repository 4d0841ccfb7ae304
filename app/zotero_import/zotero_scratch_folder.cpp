#include "zotero_import/zotero_scratch_folder.hpp"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <system_error>

namespace orvale::app {

namespace fs = std::filesystem;

namespace {

constexpr char kPrefix[] = "orvale-zotero-import-";
constexpr int kAttempts = 8;

base::UniqueFd openFolder(const fs::path& folder) {
  return base::UniqueFd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
}

// Whether `path` still names the folder open as `fd` (it was not removed and replaced meanwhile).
bool stillNames(const fs::path& path, int fd) {
  struct stat named {
  }, held{};
  return ::lstat(path.c_str(), &named) == 0 && ::fstat(fd, &held) == 0 && named.st_dev == held.st_dev &&
         named.st_ino == held.st_ino;
}

}  // namespace

ZoteroScratchFolder::ZoteroScratchFolder(const fs::path& temporaryFolder) {
  // Another instance sweeping stale folders may lock and remove a new one before its maker holds
  // the lock; the maker then finds its path gone and makes another.
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    std::string pattern = (temporaryFolder / (std::string(kPrefix) + "XXXXXX")).string();
    if (!::mkdtemp(pattern.data())) throw std::system_error(errno, std::generic_category(), "Cannot make " + pattern);
    base::UniqueFd fd = openFolder(pattern);
    if (fd.valid() && ::flock(fd.get(), LOCK_EX) == 0 && stillNames(pattern, fd.get())) {
      path_ = pattern;
      lock_ = std::move(fd);
      return;
    }
  }
  throw std::system_error(EAGAIN, std::generic_category(),
                          "Cannot make a scratch folder in " + temporaryFolder.string());
}

ZoteroScratchFolder::~ZoteroScratchFolder() {
  std::error_code ignored;
  fs::remove_all(path_, ignored);
}

void ZoteroScratchFolder::removeStale(const fs::path& temporaryFolder) {
  std::error_code error;
  for (fs::directory_iterator it(temporaryFolder, error), end; !error && it != end; it.increment(error)) {
    const fs::path path = it->path();
    if (!path.filename().string().starts_with(kPrefix)) continue;
    base::UniqueFd fd = openFolder(path);  // no link, no file: only real folders
    struct stat info {};
    if (!fd.valid() || ::fstat(fd.get(), &info) != 0 || info.st_uid != ::geteuid()) continue;
    // A live run holds its folder's lock; the lock is ours until the folder is gone.
    if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0 || !stillNames(path, fd.get())) continue;
    std::error_code ignored;
    fs::remove_all(path, ignored);
  }
}

}  // namespace orvale::app
