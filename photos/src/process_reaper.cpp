// One thread waits for every process handed over: each one's pidfd tells when it has ended, and an
// eventfd when another is handed over or a test lets the reaps go.
#include "process_reaper.hpp"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "orvale/base/unique_fd.hpp"

namespace orvale::photos::detail {

void reap(pid_t pid, int* status) {
  int ignored = 0;
  while (::waitpid(pid, status ? status : &ignored, 0) < 0 && errno == EINTR) {
  }
}

namespace {

// The process's wait status, once it has ended and is reaped here; none while it runs.
std::optional<int> reapedNow(pid_t pid) {
  int status = 0;
  pid_t got = -1;
  do {
    got = ::waitpid(pid, &status, WNOHANG);
  } while (got < 0 && errno == EINTR);
  if (got == 0) return std::nullopt;
  // No longer this program's child: nothing tells how it ended.
  return got == pid ? status : 0;
}

void finish(int status, AfterReap& after) {
  try {
    if (after.tell) after.tell(status);
  } catch (const std::exception&) {
    // A line that cannot be written is lost; the lease is given back all the same.
  }
  after.lease.reset();
}

struct Awaited {
  pid_t pid = -1;
  base::UniqueFd ended;  // readable once the process has ended
  AfterReap after;
};

class Reaper {
 public:
  void add(pid_t pid, AfterReap after) {
    bool held = false;
    {
      std::lock_guard lock(mutex_);
      held = held_;
    }
    if (!held) {
      if (const auto status = reapedNow(pid)) return finish(*status, after);
    }
    base::UniqueFd ended(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));
    {
      std::lock_guard lock(mutex_);
      if (ended.valid() && running()) {
        incoming_.push_back(Awaited{pid, std::move(ended), std::move(after)});
        ++underWay_;
        ::eventfd_write(wake_.get(), 1);
        return;
      }
    }
    // Nothing can wait for it elsewhere.
    int status = 0;
    reap(pid, &status);
    finish(status, after);
  }

  void hold(bool held) {
    std::lock_guard lock(mutex_);
    held_ = held;
    if (wake_.valid()) ::eventfd_write(wake_.get(), 1);
  }

  std::size_t underWay() {
    std::lock_guard lock(mutex_);
    return underWay_;
  }

 private:
  // Whether the reaping thread runs; started here the first time. Called with the mutex held.
  bool running() {
    if (running_) return true;
    if (!wake_.valid()) wake_ = base::UniqueFd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    if (!wake_.valid()) return false;
    try {
      std::thread([this] { serve(); }).detach();
      running_ = true;
    } catch (const std::system_error&) {
    }
    return running_;
  }

  void serve() {
    std::vector<Awaited> awaited;
    std::vector<pollfd> watched;
    for (;;) {
      bool held = false;
      {
        std::lock_guard lock(mutex_);
        for (auto& next : incoming_) awaited.push_back(std::move(next));
        incoming_.clear();
        held = held_;
      }
      std::size_t reaped = 0;
      for (auto it = awaited.begin(); !held && it != awaited.end();) {
        const auto status = reapedNow(it->pid);
        if (!status) {
          ++it;
          continue;
        }
        AfterReap after = std::move(it->after);
        it = awaited.erase(it);
        finish(*status, after);
        ++reaped;
      }
      if (reaped > 0) {
        std::lock_guard lock(mutex_);
        underWay_ -= reaped;
      }
      watched.assign(1, pollfd{wake_.get(), POLLIN, 0});
      for (const auto& process : awaited) {
        if (!held) watched.push_back(pollfd{process.ended.get(), POLLIN, 0});
      }
      const int ready = ::poll(watched.data(), watched.size(), -1);
      // Should the wait itself fail, the oldest is waited for as the caller would have.
      if (ready < 0 && errno != EINTR && !held && !awaited.empty()) {
        int status = 0;
        reap(awaited.front().pid, &status);
        AfterReap after = std::move(awaited.front().after);
        awaited.erase(awaited.begin());
        finish(status, after);
        std::lock_guard lock(mutex_);
        --underWay_;
      }
      eventfd_t woken = 0;
      ::eventfd_read(wake_.get(), &woken);
    }
  }

  std::mutex mutex_;
  base::UniqueFd wake_;
  bool running_ = false;
  bool held_ = false;
  std::vector<Awaited> incoming_;
  std::size_t underWay_ = 0;
};

// Never destroyed, and its thread never joined: the program may exit while processes are still
// awaited, and nothing must wait for them then.
Reaper& reaper() {
  static auto* theReaper = new Reaper;
  return *theReaper;
}

}  // namespace

void reapInBackground(pid_t pid, AfterReap after) { reaper().add(pid, std::move(after)); }

void holdReaps(bool held) { reaper().hold(held); }

std::size_t reapsUnderWay() { return reaper().underWay(); }

}  // namespace orvale::photos::detail
