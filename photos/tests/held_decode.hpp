#pragma once

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <optional>
#include <system_error>

#include "../src/decode_process.hpp"
#include "orvale/base/unique_fd.hpp"

namespace orvale::photos::test {

// Holds every decode, inside its loader in its decoder process, at its first read at or past an
// offset of one file (or of a copy of it in memory, which only an export preview decodes) until let
// go, and tells which process it holds. With `spin` it spends processor time while it is held, as a
// loader in an endless loop does (with `pastTheLimitSignal`, one that ignores SIGXCPU).
class HeldDecode {
 public:
  HeldDecode(const std::filesystem::path& file, std::int64_t holdAt, bool spin = false,
             bool pastTheLimitSignal = false) {
    int ends[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0)
      throw std::system_error(errno, std::generic_category());
    ours_ = base::UniqueFd(ends[0]);
    base::UniqueFd theirs(ends[1]);
    detail::holdDecodesAt(file.string(), holdAt, theirs.get(), spin, pastTheLimitSignal);
  }
  ~HeldDecode() {
    detail::holdDecodesAt({}, 0, -1);
    letGo();
  }
  HeldDecode(const HeldDecode&) = delete;
  HeldDecode& operator=(const HeldDecode&) = delete;

  // The process holding a decode; none when no decode came there in the time a hang is given.
  std::optional<pid_t> reached() {
    pollfd ready{ours_.get(), POLLIN, 0};
    if (::poll(&ready, 1, 150'000) != 1) return std::nullopt;
    pid_t pid = -1;
    if (::read(ours_.get(), &pid, sizeof pid) != static_cast<ssize_t>(sizeof pid)) return std::nullopt;
    return pid;
  }
  void letGo() {
    const char go = 1;
    (void)!::send(ours_.get(), &go, 1, MSG_NOSIGNAL);
  }

 private:
  base::UniqueFd ours_;
};

}  // namespace orvale::photos::test
