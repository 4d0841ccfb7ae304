#include "library_scan.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <condition_variable>
#include <cstdlib>
#include <iterator>
#include <mutex>
#include <optional>
#include <thread>
#include <memory>
#include <set>
#include <utility>

#include "media_probe.hpp"

namespace orvale::photos::detail {
namespace {

struct DirCloser {
  void operator()(DIR* dir) const { ::closedir(dir); }
};

int64_t nanoseconds(const timespec& time) {
  return static_cast<int64_t>(time.tv_sec) * 1'000'000'000 + time.tv_nsec;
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

namespace {

// The directories still to list, shared by the walking threads.
class DirectoryQueue {
 public:
  explicit DirectoryQueue(PendingDirectory first) { pending_.push_back(std::move(first)); }

  // The next directory, or none once every directory has been listed (or on stop).
  std::optional<PendingDirectory> take(const std::stop_token& stop) {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return !pending_.empty() || listing_ == 0 || stop.stop_requested(); });
    if (pending_.empty() || stop.stop_requested()) {
      changed_.notify_all();
      return std::nullopt;
    }
    PendingDirectory next = std::move(pending_.back());
    pending_.pop_back();
    ++listing_;
    return next;
  }

  // Ends one listing and queues the directories it found.
  void finish(std::vector<PendingDirectory>& found) {
    std::lock_guard lock(mutex_);
    for (auto& directory : found) pending_.push_back(std::move(directory));
    found.clear();
    --listing_;
    changed_.notify_all();
  }

  // True the first time a directory (by device and inode) is seen.
  bool enter(dev_t device, ino_t inode) {
    std::lock_guard lock(mutex_);
    return entered_.insert({device, inode}).second;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<PendingDirectory> pending_;
  std::set<std::pair<dev_t, ino_t>> entered_;
  int listing_ = 0;
};

void listDirectory(const PendingDirectory& current, const std::filesystem::path& rootReal,
                   std::vector<FoundFile>& files, std::vector<PendingDirectory>& directories) {
  std::unique_ptr<DIR, DirCloser> dir(::opendir(current.path.c_str()));
  if (!dir) return;
  const int dirFd = ::dirfd(dir.get());
  while (dirent* entry = ::readdir(dir.get())) {
    std::string_view name(entry->d_name);
    if (name.empty() || name[0] == '.') continue;
    std::optional<MediaType> type = mediaTypeForName(name);
    if (entry->d_type == DT_REG && !type) continue;

    struct stat st {};
    if (::fstatat(dirFd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    std::optional<std::filesystem::path> target;
    if (S_ISLNK(st.st_mode)) {
      target = realPath(current.path / entry->d_name);
      if (!target || !liesWithin(rootReal, *target)) continue;
      if (::stat(target->c_str(), &st) != 0) continue;
    }
    std::string identifier = current.identifierPrefix;
    identifier += name;
    if (S_ISDIR(st.st_mode)) {
      directories.push_back({target ? *target : current.path / entry->d_name, identifier + "/"});
    } else if (S_ISREG(st.st_mode) && type) {
      // A link counts as what its own name says it is; the target supplies the bytes.
      files.push_back(FoundFile{std::move(identifier), target ? *target : current.path / entry->d_name,
                                static_cast<int64_t>(st.st_size), nanoseconds(st.st_mtim), nanoseconds(st.st_ctim),
                                *type});
    }
  }
}

}  // namespace

std::vector<FoundFile> scanLibrary(const std::filesystem::path& root,
                                   const std::function<void(const std::filesystem::path&)>& onDirectory,
                                   std::stop_token stop, unsigned threads) {
  auto rootReal = realPath(root);
  if (!rootReal) return {};
  DirectoryQueue queue({*rootReal, ""});
  std::vector<std::vector<FoundFile>> found(std::max(1u, threads));

  auto walk = [&](std::vector<FoundFile>& files) {
    std::vector<PendingDirectory> directories;
    while (auto current = queue.take(stop)) {
      struct stat dirStat {};
      if (::stat(current->path.c_str(), &dirStat) == 0 && queue.enter(dirStat.st_dev, dirStat.st_ino)) {
        if (onDirectory) onDirectory(current->path);
        listDirectory(*current, *rootReal, files, directories);
      }
      queue.finish(directories);
    }
  };
  {
    std::vector<std::jthread> pool;
    for (size_t i = 1; i < found.size(); ++i) pool.emplace_back([&, i] { walk(found[i]); });
    walk(found[0]);
  }

  std::vector<FoundFile> all = std::move(found[0]);
  for (size_t i = 1; i < found.size(); ++i) {
    std::move(found[i].begin(), found[i].end(), std::back_inserter(all));
  }
  return all;
}

}  // namespace orvale::photos::detail
