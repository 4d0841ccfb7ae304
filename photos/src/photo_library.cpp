#include "orvale/photos/photo_library.hpp"

#include <fcntl.h>
#include <glib.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>

#include "confined_open.hpp"
#include "edit_upkeep.hpp"
#include "index_pass.hpp"
#include "log_text.hpp"
#include "orvale/base/unique_fd.hpp"
#include "orvale/photos/errors.hpp"
#include "private_folder.hpp"

namespace orvale::photos {
namespace {

constexpr uint32_t kWatchMask = IN_CREATE | IN_DELETE | IN_MODIFY | IN_CLOSE_WRITE | IN_MOVED_FROM | IN_MOVED_TO |
                                IN_ATTRIB | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;
// Changes arrive in bursts while files are copied in; the background thread gathers them this
// long before it walks the folder (a waiting caller cuts the pause short).
constexpr int kSettleMilliseconds = 250;
// The library's stop waits for the pass it ended to keep what it read whole: for its readers to end,
// each at its next read of a file, then for its write of what they read, local and quick. A disk that
// holds either is given up on after this long, so that Quit stays quick; the pass goes on by itself.
constexpr std::chrono::milliseconds kKeepingWait{1000};

std::atomic<std::int64_t> keepingWaitForTests{0};

std::chrono::milliseconds keepingWait() {
  const std::int64_t milliseconds = keepingWaitForTests;
  return milliseconds > 0 ? std::chrono::milliseconds(milliseconds) : kKeepingWait;
}

using Clock = std::chrono::steady_clock;

}  // namespace

class FolderPhotoLibrary::Impl {
 public:
  explicit Impl(PhotoLibraryConfig config)
      : config_(std::move(config)),
        log_(std::make_shared<detail::EscapingLogSink>(config_.log ? config_.log
                                                                   : std::make_shared<base::NullLogSink>())),
        index_(config_.indexDatabase, config_.root),
        edits_(editsOptions(config_.edits), config_.root),
        inotifyFd_(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)),
        wakeFd_(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {
    forceRequested_ = true;
    progress_.keeping = [this] {
      std::lock_guard lock(mutex_);
      keepingSince_ = Clock::now();
    };
    worker_ = std::jthread([this](std::stop_token stop) { run(stop); });
    wake();
  }

  ~Impl() {
    stop();
    if (worker_.joinable()) worker_.join();
  }

  std::optional<IndexProgress> indexProgress() {
    std::lock_guard lock(mutex_);
    if (!busy_) return std::nullopt;
    return IndexProgress{progress_.read.load(), progress_.toRead.load()};
  }

  // The pass under way ends at its next file and keeps what it read; one that waits for the disk to
  // answer its read of the index ends at once, and the read ends by itself.
  void stop() {
    worker_.request_stop();
    index_.stop();
    wake();
    std::unique_lock lock(mutex_);
    if (!stoppedAt_) stoppedAt_ = Clock::now();
    stopping_ = true;
    finished_.notify_all();
    awaitTheStoppedPass(lock);
  }

  void ensureCurrent() {
    std::unique_lock lock(mutex_);
    if (!stopping_ && !busy_ && !forceRequested_ && passesCompleted_ > 0 && watchingEverything_ && !eventsWaiting())
      return;
    ++waiting_;
    if (!stopping_) {
      const uint64_t target = passesStarted_ + 1;
      forceRequested_ = true;
      wake();
      finished_.wait(lock, [&] { return passesCompleted_ >= target || stopping_; });
    }
    if (stopping_) awaitTheStoppedPass(lock);
    --waiting_;
  }

  void awaitLeftoversRemoved() {
    std::unique_lock lock(mutex_);
    finished_.wait(lock, [&] { return swept_; });
  }

  int waitingForThePass() {
    std::lock_guard lock(mutex_);
    return waiting_;
  }

  RefreshStats rescan() {
    std::lock_guard passLock(passMutex_);
    return pass(nullptr, {});
  }

  std::filesystem::path videoExportFolder() {
    std::lock_guard lock(exportMutex_);
    if (!exportFolder_) {
      exportFolder_ =
          config_.videoExportFolder ? *config_.videoExportFolder : detail::makePrivateTemporaryFolder("orvale-videos-");
    }
    detail::ensurePrivateFolder(*exportFolder_);
    return *exportFolder_;
  }

  PhotoLibraryConfig config_;
  std::shared_ptr<base::LogSink> log_;
  MetadataIndex index_;
  mutable PhotoEditStore edits_;

 private:
  void wake() {
    uint64_t one = 1;
    if (!wakeFd_.valid()) return;
    ssize_t written = ::write(wakeFd_.get(), &one, sizeof one);
    (void)written;  // a full counter already means "wake up"
  }

  bool eventsWaiting() const {
    int pending = 0;
    return inotifyFd_.valid() && ::ioctl(inotifyFd_.get(), FIONREAD, &pending) == 0 && pending > 0;
  }

  void drain(int fd) {
    alignas(inotify_event) char buffer[16 * 1024];
    while (::read(fd, buffer, sizeof buffer) > 0) {
    }
  }

  // Waits, once the library is stopped, for the pass the stop ended to keep what it read; not for a
  // disk that holds its reads or its write (keepingWait()). Called with mutex_ held.
  void awaitTheStoppedPass(std::unique_lock<std::mutex>& lock) {
    while (busy_) {
      const auto deadline = keepingSince_.value_or(stoppedAt_.value_or(Clock::now())) + keepingWait();
      if (Clock::now() >= deadline) return;
      finished_.wait_until(lock, deadline);
    }
  }

  static PhotoEditStore::Options editsOptions(PhotoEditStore::Options options) {
    if (options.folder.empty()) options.folder = defaultPhotoEditsFolder();
    return options;
  }

  // One pass over the index, then the edits whose originals it no longer finds. A pass that
  // finds no photograph at all removes no edit: a library folder whose drive is not mounted
  // looks empty.
  RefreshStats pass(const detail::DirectoryVisitor& onDirectory, std::stop_token stop,
                    detail::PassProgress* progress = nullptr) {
    const RefreshStats stats = detail::runIndexPass(index_, config_.root, *log_, config_.readerThreads, passMemory_,
                                                    onDirectory, stop, progress);
    if (!stop.stop_requested() && stats.found > 0) detail::pruneEdits(config_.root, edits_, *log_);
    return stats;
  }

  void run(std::stop_token stop) {
    bool opened = false;
    while (!stop.stop_requested()) {
      pollfd fds[2] = {{wakeFd_.get(), POLLIN, 0}, {inotifyFd_.get(), POLLIN, 0}};
      const nfds_t count = inotifyFd_.valid() ? 2 : 1;
      if (::poll(fds, count, -1) < 0 && errno != EINTR) break;
      if (stop.stop_requested()) break;
      if (!(fds[0].revents & POLLIN) && (fds[1].revents & POLLIN)) {
        pollfd settle{wakeFd_.get(), POLLIN, 0};
        ::poll(&settle, 1, kSettleMilliseconds);
        if (stop.stop_requested()) break;
      }
      drain(wakeFd_.get());
      {
        std::lock_guard lock(mutex_);
        busy_ = true;
        forceRequested_ = false;
        ++passesStarted_;
        progress_.read = 0;
        progress_.toRead = 0;
      }
      if (inotifyFd_.valid()) drain(inotifyFd_.get());
      std::atomic<bool> watchedAll = inotifyFd_.valid();  // written by the walking threads
      try {
        std::lock_guard passLock(passMutex_);
        if (::access(config_.root.c_str(), R_OK | X_OK) == 0) {
          pass(
              [&](int folder, const std::string&) {
                const std::string path = "/proc/self/fd/" + std::to_string(folder);
                if (inotifyFd_.valid() && ::inotify_add_watch(inotifyFd_.get(), path.c_str(), kWatchMask) < 0) {
                  watchedAll = false;
                }
              },
              stop, &progress_);
        } else {
          watchedAll = false;  // nothing to watch until the folder can be read
        }
      } catch (const std::exception& error) {
        log_->write(base::LogLevel::error, detail::kIndexLogCategory,
                    std::string("Index refresh failed: ") + error.what());
      }
      {
        std::lock_guard lock(mutex_);
        busy_ = false;
        keepingSince_.reset();
        watchingEverything_ = watchedAll.load();
        ++passesCompleted_;
      }
      finished_.notify_all();
      // Once a library opens: a rotation whose program was killed left its pending edit, as large as
      // the edit. Two directory opens for each edited photograph, which a slow disk makes long: beside
      // the passes, never before the callers waiting for the first.
      if (!std::exchange(opened, true) && !stop.stop_requested()) {
        sweeper_ = std::jthread([this, stop] {
          edits_.removeAbandonedOutputs(stop);
          markSwept();
        });
      }
    }
    if (!sweeper_.joinable()) markSwept();
    std::lock_guard lock(mutex_);
    stopping_ = true;
    finished_.notify_all();
  }

  void markSwept() {
    {
      std::lock_guard lock(mutex_);
      swept_ = true;
    }
    finished_.notify_all();
  }

  std::mutex passMutex_;           // one pass at a time
  detail::PassMemory passMemory_;  // guarded by passMutex_
  detail::PassProgress progress_;  // the background pass's
  std::mutex mutex_;
  std::condition_variable finished_;
  bool busy_ = false;
  bool forceRequested_ = false;
  bool watchingEverything_ = false;
  bool stopping_ = false;
  bool swept_ = false;  // the opening's removal of abandoned edits has ended
  std::optional<Clock::time_point> stoppedAt_;
  std::optional<Clock::time_point> keepingSince_;  // the stopped pass writes what it read
  int waiting_ = 0;                                // calls of ensureCurrent that wait
  uint64_t passesStarted_ = 0;
  uint64_t passesCompleted_ = 0;
  std::mutex exportMutex_;
  std::optional<std::filesystem::path> exportFolder_;
  base::UniqueFd inotifyFd_;
  base::UniqueFd wakeFd_;
  std::jthread sweeper_;  // started by the worker, and joined after it
  std::jthread worker_;
};

FolderPhotoLibrary::FolderPhotoLibrary(PhotoLibraryConfig config) : impl_(std::make_unique<Impl>(std::move(config))) {}
FolderPhotoLibrary::~FolderPhotoLibrary() = default;

const std::filesystem::path& FolderPhotoLibrary::root() const { return impl_->config_.root; }

AuthorizationStatus FolderPhotoLibrary::authorizationStatus() const {
  std::error_code error;
  if (!std::filesystem::is_directory(root(), error)) return AuthorizationStatus::denied;
  return ::access(root().c_str(), R_OK | X_OK) == 0 ? AuthorizationStatus::authorized : AuthorizationStatus::denied;
}

void FolderPhotoLibrary::ensureCurrent() { impl_->ensureCurrent(); }
void FolderPhotoLibrary::stop() { impl_->stop(); }
std::optional<IndexProgress> FolderPhotoLibrary::indexProgress() const { return impl_->indexProgress(); }
int FolderPhotoLibrary::waitingForThePass() const { return impl_->waitingForThePass(); }
void FolderPhotoLibrary::awaitLeftoversRemoved() const { impl_->awaitLeftoversRemoved(); }
RefreshStats FolderPhotoLibrary::rescan() { return impl_->rescan(); }
const MetadataIndex& FolderPhotoLibrary::index() const { return impl_->index_; }
const std::shared_ptr<base::LogSink>& FolderPhotoLibrary::log() const { return impl_->log_; }
PhotoEditStore& FolderPhotoLibrary::edits() const { return impl_->edits_; }
std::filesystem::path FolderPhotoLibrary::videoExportFolder() { return impl_->videoExportFolder(); }

int FolderPhotoLibrary::openForReading(const std::string& identifier) const {
  // Without blocking: a FIFO put where a photograph was would otherwise wait for a writer.
  int fd = detail::keepIfRegularFile(detail::openBeneath(root(), identifier, O_RDONLY | O_NONBLOCK));
  if (fd < 0) {
    int error = errno;
    throw PhotoLibraryChangeError(
        "Cannot open " + identifier + ": " + (error == EINVAL ? "not a regular file" : std::strerror(error)),
        std::error_code(error, std::generic_category()));
  }
  return fd;
}

namespace detail {

void limitKeepingWait(std::chrono::milliseconds wait) { keepingWaitForTests = wait.count(); }

}  // namespace detail

std::filesystem::path defaultLibraryRoot() {
  if (const char* pictures = g_get_user_special_dir(G_USER_DIRECTORY_PICTURES); pictures && *pictures) {
    return pictures;
  }
  return std::filesystem::path(g_get_home_dir()) / "Pictures";
}

std::filesystem::path defaultIndexDatabase() {
  return std::filesystem::path(g_get_user_cache_dir()) / "orvale" / "photo-index.sqlite3";
}

}  // namespace orvale::photos
