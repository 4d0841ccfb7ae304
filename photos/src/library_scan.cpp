#include "library_scan.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstdlib>
#include <iterator>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <thread>
#include <utility>

#include "confined_open.hpp"
#include "identifier_encoding.hpp"
#include "media_probe.hpp"
#include "orvale/base/unique_fd.hpp"

namespace orvale::photos::detail {
namespace {

using SharedFd = std::shared_ptr<const base::UniqueFd>;

int64_t nanoseconds(const timespec& time) { return static_cast<int64_t>(time.tv_sec) * 1'000'000'000 + time.tv_nsec; }

std::optional<std::filesystem::path> realPath(const std::filesystem::path& path) {
  std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(path.c_str(), nullptr), &std::free);
  if (!resolved) return std::nullopt;
  return std::filesystem::path(resolved.get());
}

// A folder still to list: opened as `name` from its parent's descriptor, or (a link's target)
// as the path `location` of real folders below the root.
struct PendingDirectory {
  SharedFd parent;
  std::string name;
  std::string identifierPrefix;  // "" for the root, else ending in '/'
  std::string location;          // real path below the root; "" for the root, else ending in '/'
};

// A link to a folder inside the root, followed only once the real folders have been walked.
struct DeferredLink {
  std::string identifierPrefix;
  std::string location;
  bool operator<(const DeferredLink& other) const { return identifierPrefix < other.identifierPrefix; }
};

// What the walking threads share: the folders still to list, the folders entered, what each
// thread found.
class Walk {
 public:
  Walk(const std::filesystem::path& rootReal, SharedFd root, const DirectoryVisitor& onDirectory, std::stop_token stop)
      : rootReal_(rootReal), root_(std::move(root)), onDirectory_(onDirectory), stop_(std::move(stop)) {}

  // Lists `first` and everything below it through real folders, on `threads` threads; links to
  // folders are kept for later in deferred.
  void run(PendingDirectory first, unsigned threads) {
    pending_.push_back(std::move(first));
    std::vector<std::jthread> pool;
    for (unsigned i = 1; i < threads; ++i) pool.emplace_back([this] { work(); });
    work();
  }

  bool entered(dev_t device, ino_t inode) {
    std::lock_guard lock(mutex_);
    return entered_.count({device, inode}) != 0;
  }

  ScanResult result;
  std::set<DeferredLink> deferred;

 private:
  std::optional<PendingDirectory> take() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return !pending_.empty() || listing_ == 0 || stop_.stop_requested(); });
    if (pending_.empty() || stop_.stop_requested()) {
      changed_.notify_all();
      return std::nullopt;
    }
    PendingDirectory next = std::move(pending_.back());
    pending_.pop_back();
    ++listing_;
    return next;
  }

  void work() {
    ScanResult found;
    std::vector<PendingDirectory> directories;
    std::vector<DeferredLink> links;
    while (auto current = take()) {
      list(*current, found, directories, links);
      std::lock_guard lock(mutex_);
      for (auto& directory : directories) pending_.push_back(std::move(directory));
      directories.clear();
      --listing_;
      changed_.notify_all();
    }
    std::lock_guard lock(mutex_);
    std::move(found.files.begin(), found.files.end(), std::back_inserter(result.files));
    std::move(found.unreadableFolders.begin(), found.unreadableFolders.end(),
              std::back_inserter(result.unreadableFolders));
    deferred.insert(links.begin(), links.end());
  }

  // True the first time a folder (by device and inode) is seen.
  bool enter(dev_t device, ino_t inode) {
    std::lock_guard lock(mutex_);
    return entered_.insert({device, inode}).second;
  }

  void list(const PendingDirectory& current, ScanResult& found, std::vector<PendingDirectory>& directories,
            std::vector<DeferredLink>& links) {
    constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC;
    const int fd =
        current.name.empty() && current.location.empty() ? ::fcntl(current.parent->get(), F_DUPFD_CLOEXEC, 0)
        : current.name.empty()
            ? openWithoutLinks(root_->get(), current.location.substr(0, current.location.size() - 1), kFolderFlags)
            : ::openat(current.parent->get(), current.name.c_str(), kFolderFlags);
    if (fd < 0) {
      // Gone since it was listed, or no longer a folder (replaced by a link, say): nothing to
      // report. Anything else keeps its files out of the library, which the log says.
      if (errno != ENOENT && errno != ENOTDIR && errno != ELOOP) {
        found.unreadableFolders.push_back({withoutSlash(current.identifierPrefix), errno});
      }
      return;
    }
    auto folder = std::make_shared<const base::UniqueFd>(fd);
    struct stat folderStat {};
    if (::fstat(fd, &folderStat) != 0 || !enter(folderStat.st_dev, folderStat.st_ino)) return;
    if (onDirectory_) onDirectory_(fd, current.identifierPrefix);

    DIR* entries = ::fdopendir(::fcntl(fd, F_DUPFD_CLOEXEC, 0));
    if (!entries) {
      found.unreadableFolders.push_back({withoutSlash(current.identifierPrefix), errno});
      return;
    }
    errno = 0;
    while (dirent* entry = ::readdir(entries)) {
      listEntry(*entry, current, folder, found, directories, links);
      errno = 0;
    }
    if (errno != 0) found.unreadableFolders.push_back({withoutSlash(current.identifierPrefix), errno});
    ::closedir(entries);
  }

  void listEntry(const dirent& entry, const PendingDirectory& current, const SharedFd& folder, ScanResult& found,
                 std::vector<PendingDirectory>& directories, std::vector<DeferredLink>& links) {
    const std::string_view name(entry.d_name);
    if (name.empty() || name[0] == '.') return;
    const std::optional<MediaType> type = mediaTypeForName(name);
    if (entry.d_type == DT_REG && !type) return;

    struct stat st {};
    if (::fstatat(folder->get(), entry.d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) return;
    const std::string identifier = current.identifierPrefix + encodeFileName(name);
    std::string location = current.location + std::string(name);
    if (S_ISLNK(st.st_mode)) {
      const auto target = realPath("/proc/self/fd/" + std::to_string(folder->get()) + "/" + std::string(name));
      if (!target || !liesWithin(rootReal_, *target) || ::stat(target->c_str(), &st) != 0) return;
      location = target->native().size() > rootReal_.native().size()
                     ? target->native().substr(rootReal_.native().size() + (rootReal_.native() == "/" ? 0 : 1))
                     : std::string();
      if (S_ISDIR(st.st_mode)) {
        links.push_back({identifier + "/", location.empty() ? location : location + "/"});
        return;
      }
    }
    if (S_ISDIR(st.st_mode)) {
      directories.push_back({folder, std::string(name), identifier + "/", location + "/"});
    } else if (S_ISREG(st.st_mode) && type && !location.empty()) {
      // A link counts as what its own name says it is; the target supplies the bytes.
      found.files.push_back(FoundFile{identifier, std::move(location), static_cast<int64_t>(st.st_size),
                                      nanoseconds(st.st_mtim), nanoseconds(st.st_ctim), *type});
    }
  }

  static std::string withoutSlash(const std::string& prefix) {
    return prefix.empty() ? prefix : prefix.substr(0, prefix.size() - 1);
  }

  const std::filesystem::path& rootReal_;
  SharedFd root_;
  const DirectoryVisitor& onDirectory_;
  std::stop_token stop_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<PendingDirectory> pending_;
  std::set<std::pair<dev_t, ino_t>> entered_;
  int listing_ = 0;
};

}  // namespace

bool liesWithin(const std::filesystem::path& root, const std::filesystem::path& path) {
  const std::string& r = root.native();
  const std::string& p = path.native();
  if (p.size() < r.size() || p.compare(0, r.size(), r) != 0) return false;
  return p.size() == r.size() || p[r.size()] == '/' || r == "/";
}

ScanResult scanLibrary(const std::filesystem::path& root, const DirectoryVisitor& onDirectory, std::stop_token stop,
                       unsigned threads) {
  const auto rootReal = realPath(root);
  if (!rootReal) return {};
  auto rootFd = std::make_shared<const base::UniqueFd>(
      ::open(rootReal->c_str(), O_RDONLY | O_DIRECTORY | O_NONBLOCK | O_CLOEXEC));
  if (!rootFd->valid()) return {.files = {}, .unreadableFolders = {{"", errno}}};
  threads = std::max(1u, threads);

  // The real folders first; then links to folders the walk has not entered, the first by
  // identifier first, each walked through its real folders before the next is taken.
  Walk walk(*rootReal, rootFd, onDirectory, stop);
  walk.run({rootFd, "", "", ""}, threads);
  while (!walk.deferred.empty() && !stop.stop_requested()) {
    const DeferredLink link = *walk.deferred.begin();
    walk.deferred.erase(walk.deferred.begin());
    struct stat target {};
    const std::string path = link.location.empty() ? "." : link.location;
    if (::fstatat(rootFd->get(), path.c_str(), &target, 0) != 0 || walk.entered(target.st_dev, target.st_ino)) continue;
    walk.run({rootFd, "", link.identifierPrefix, link.location}, threads);
  }
  return std::move(walk.result);
}

}  // namespace orvale::photos::detail
