/*
 * Sends and receives one buffer with at most three open descriptors beside it, as an SCM_RIGHTS
 * control message over a Unix socket. sendWithDescriptors packs the non-negative descriptors into
 * a single control header. receiveWithDescriptors walks every control header that arrives and
 * moves the descriptors, in order, into the caller's UniqueFd slots. Both retry while the call is
 * interrupted by a signal.
 */
#include "descriptor_message.hpp"

#include <sys/socket.h>

#include <cerrno>
#include <cstring>

namespace orvale::photos::detail {
namespace {

// Room for the few descriptors a message carries.
constexpr std::size_t kMostDescriptors = 3;

}  // namespace

bool sendWithDescriptors(int socket, const void* data, std::size_t size, std::span<const int> fds) {
  int sending[kMostDescriptors];
  std::size_t count = 0;
  for (const int fd : fds) {
    // Negative entries are skipped and any beyond the third are dropped without notice: fds {5,
    // -1, 7} sends 5 and 7, with count 2.
    if (fd >= 0 && count < kMostDescriptors) sending[count++] = fd;
  }
  iovec part{const_cast<void*>(data), size};
  // Sized for the most descriptors; the alignment lets CMSG_FIRSTHDR place a header at the
  // buffer's start.
  alignas(cmsghdr) char control[CMSG_SPACE(kMostDescriptors * sizeof(int))] = {};
  msghdr message{};
  message.msg_iov = &part;
  message.msg_iovlen = 1;
  // With no descriptors the message has no control part at all, and msg_control stays null.
  if (count > 0) {
    message.msg_control = control;
    // The length covers only the descriptors actually sent, not the room for three.
    message.msg_controllen = CMSG_SPACE(count * sizeof(int));
    cmsghdr* header = CMSG_FIRSTHDR(&message);
    header->cmsg_level = SOL_SOCKET;
    header->cmsg_type = SCM_RIGHTS;
    header->cmsg_len = CMSG_LEN(count * sizeof(int));
    std::memcpy(CMSG_DATA(header), sending, count * sizeof(int));
  }
  ssize_t sent = 0;
  do {
    // With MSG_NOSIGNAL a closed peer makes sendmsg fail with EPIPE instead of raising SIGPIPE,
    // which would end the process.
    sent = ::sendmsg(socket, &message, MSG_NOSIGNAL);
  } while (sent < 0 && errno == EINTR);
  // A short send counts as failure, and the rest is not sent again.
  return sent == static_cast<ssize_t>(size);
}

ssize_t receiveWithDescriptors(int socket, void* data, std::size_t size, std::span<base::UniqueFd> fds) {
  iovec part{data, size};
  alignas(cmsghdr) char control[CMSG_SPACE(kMostDescriptors * sizeof(int))] = {};
  msghdr message{};
  message.msg_iov = &part;
  message.msg_iovlen = 1;
  message.msg_control = control;
  message.msg_controllen = sizeof control;
  ssize_t got = 0;
  do {
    // MSG_CMSG_CLOEXEC sets close-on-exec on each received descriptor as it arrives, so none stays
    // open across a later exec.
    got = ::recvmsg(socket, &message, MSG_CMSG_CLOEXEC);
  } while (got < 0 && errno == EINTR);
  std::size_t next = 0;
  for (cmsghdr* header = CMSG_FIRSTHDR(&message); header; header = CMSG_NXTHDR(&message, header)) {
    if (header->cmsg_level != SOL_SOCKET || header->cmsg_type != SCM_RIGHTS) continue;
    // The count comes from the header length. On 64-bit Linux CMSG_LEN(0) is 16, so a cmsg_len of
    // 24 gives (24 - 16) / 4 = 2 descriptors.
    const std::size_t count = (header->cmsg_len - CMSG_LEN(0)) / sizeof(int);
    for (std::size_t i = 0; i < count; ++i) {
      int fd = -1;
      // Copied with memcpy because CMSG_DATA need not be aligned for an int.
      std::memcpy(&fd, CMSG_DATA(header) + i * sizeof(int), sizeof fd);
      // One more than asked for is closed at once rather than left open.
      if (next < fds.size())
        fds[next++] = base::UniqueFd(fd);
      else
        base::UniqueFd closing(fd);
    }
  }
  // Only the byte count is returned; the caller sees which slots were filled by looking at fds.
  return got;
}

}  // namespace orvale::photos::detail
