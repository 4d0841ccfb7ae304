#pragma once

// Tells a benchmark when a decode, in its decoder process, has come to a point of its file: the
// decode is held there for a moment, reports, and goes on at once.

#include <poll.h>
#include <sys/socket.h>
#include <sys/types.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <filesystem>

#include "decode_process.hpp"
#include "orvale/base/unique_fd.hpp"

namespace orvale::bench {

class DecodeReached {
 public:
  // Decodes of `file` (of a copy of it in memory, for an export preview) report their first read at
  // or past `offset`.
  DecodeReached(const std::filesystem::path& file, std::int64_t offset) {
    int ends[2] = {-1, -1};
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) == 0) {
      ours_ = base::UniqueFd(ends[0]);
      const base::UniqueFd theirs(ends[1]);
      photos::detail::holdDecodesAt(file.string(), offset, theirs.get());
    }
  }
  ~DecodeReached() { photos::detail::holdDecodesAt({}, 0, -1); }
  DecodeReached(const DecodeReached&) = delete;
  DecodeReached& operator=(const DecodeReached&) = delete;

  // Waits (at most `seconds`) until a decode came there and lets it go on; false when none came
  // before `given` became true or the time was up.
  bool wait(int seconds, const std::atomic<bool>& given) {
    pollfd ready{ours_.get(), POLLIN, 0};
    for (int slice = 0; slice < seconds * 10; ++slice) {
      if (!ours_.valid() || given) return false;
      const int got = ::poll(&ready, 1, 100);
      if (got < 0) return false;
      if (got == 0) continue;
      pid_t pid = -1;
      if (::read(ours_.get(), &pid, sizeof pid) != static_cast<ssize_t>(sizeof pid)) return false;
      const char go = 1;
      return ::send(ours_.get(), &go, 1, MSG_NOSIGNAL) == 1;
    }
    return false;
  }

 private:
  base::UniqueFd ours_;
};

}  // namespace orvale::bench
