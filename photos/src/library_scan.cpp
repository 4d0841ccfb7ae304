#include "library_scan.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <cstdlib>
#include <memory>
#include <set>
#include <utility>

#include "media_probe.hpp"

namespace orvale::photos::detail {
namespace {

struct DirCloser {
  void operator()(DIR* dir) const { ::closedir(dir); }
};

int64_t modifiedNs(const struct stat& st) {
  return static_cast<int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec;
}

std::optional<std::filesystem::path> realPath(const std::filesystem::path& path) {
  std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(path.c_str(), nullptr), &std::free);
  if (!resolved) return std::nullopt;
  return std::filesystem::path(resolved.get());
}

struct PendingDirectory {
  std::filesystem::path path;
  std::string identifierPrefix;
};

}  // namespace

bool liesWithin(const std::filesystem::path& root, const std::filesystem::path& path) {
  const std::string& r = root.native();
  const std::string& p = path.native();
  if (p.size() < r.size() || p.compare(0, r.size(), r) != 0) return false;
  return p.size() == r.size() || p[r.size()] == '/' || r == "/";
}

std::vector<FoundFile> scanLibrary(const std::filesystem::path& root,
                                   const std::function<void(const std::filesystem::path&)>& onDirectory,
                                   std::stop_token stop) {
  std::vector<FoundFile> found;
  auto rootReal = realPath(root);
  if (!rootReal) return found;

  std::set<std::pair<dev_t, ino_t>> entered;
  std::vector<PendingDirectory> pending{{*rootReal, ""}};
  while (!pending.empty() && !stop.stop_requested()) {
    PendingDirectory current = std::move(pending.back());
    pending.pop_back();

    struct stat dirStat {};
    if (::stat(current.path.c_str(), &dirStat) != 0) continue;
    if (!entered.insert({dirStat.st_dev, dirStat.st_ino}).second) continue;
    if (onDirectory) onDirectory(current.path);

    std::unique_ptr<DIR, DirCloser> dir(::opendir(current.path.c_str()));
    if (!dir) continue;
    const int dirFd = ::dirfd(dir.get());
    while (dirent* entry = ::readdir(dir.get())) {
      std::string_view name(entry->d_name);
      if (name.empty() || name[0] == '.') continue;
      if (entry->d_type == DT_REG && !mediaTypeForName(name)) continue;
      std::string identifier = current.identifierPrefix + std::string(name);

      struct stat st {};
      if (::fstatat(dirFd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
      std::filesystem::path readPath = current.path / entry->d_name;

      if (S_ISLNK(st.st_mode)) {
        auto target = realPath(readPath);
        if (!target || !liesWithin(*rootReal, *target)) continue;
        if (::stat(target->c_str(), &st) != 0) continue;
        readPath = *target;
      }
      if (S_ISDIR(st.st_mode)) {
        pending.push_back({readPath, identifier + "/"});
      } else if (S_ISREG(st.st_mode)) {
        // A link counts as what its own name says it is; the target supplies the bytes.
        if (auto type = mediaTypeForName(name)) {
          found.push_back(FoundFile{std::move(identifier), std::move(readPath), static_cast<int64_t>(st.st_size),
                                    modifiedNs(st), *type});
        }
      }
    }
  }
  return found;
}

}  // namespace orvale::photos::detail
