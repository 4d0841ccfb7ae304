// A decoder program for tests whose decoders answer their orders wrongly, in the way the file name
// it was started by tells (a link to it, named after one of the ways below). Each order is decoded by a
// real decoder process of its own; what goes back is that reply, changed:
//   second-reply   the reply, then the same reply again
//   other-number   the reply with the number of another order
//   negative-size  a picture of -1 x -1 pixels, in the 4 bytes that -1 x -1 x 4 comes to in a
//                  size_t
//   half-width     half the picture's width, with the bytes of the whole
//   twice-the-box  twice the box asked for on each side, with bytes to match
//   huge-file      the bytes in a memory file of 256 MiB (pixels) or 1 GiB (encoded pictures)
//   text           19 bytes of text for the bytes
//   small-edit     a rendered edit of half the rotated size on each side, a JPEG of that size
//   warned-header  a rendered edit of the rotated size, a progressive JPEG with a stray byte
//                  before each of 101 comments after its start: more warnings in its headers than
//                  libvips reads past
//   other-taken    "order taken" with the number of another order, then the reply
//   dies-idle      none: the decoder says it is ready and dies, while a process of its own holds
//                  its socket open until an order has come, as a dying decoder's other threads may
//   other-version  the reply itself, from a decoder program that says it is of another version, as
//                  one installed by an upgrade under the running program does
#include <poll.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "../src/decode_process.hpp"
#include "../src/descriptor_message.hpp"
#include "../src/vips_support.hpp"

namespace orvale::photos::detail {
namespace {

constexpr int kOrderSocket = 3;

// A black JPEG of width x height; with `header`, bytes inserted after its first segment (where
// they leave the file a JPEG by its first bytes).
std::string jpegOf(int width, int height, bool progressive = false, const std::string& header = {}) {
  VipsImage* black = nullptr;
  void* jpeg = nullptr;
  size_t size = 0;
  std::string bytes;
  if (vips_black(&black, width, height, "bands", 3, nullptr) == 0 &&
      vips_jpegsave_buffer(black, &jpeg, &size, "interlace", progressive ? TRUE : FALSE, nullptr) == 0 && size > 6) {
    bytes.assign(static_cast<const char*>(jpeg), size);
    const std::size_t firstSegmentEnd =
        4 + (std::size_t{static_cast<std::uint8_t>(bytes[4])} << 8 | static_cast<std::uint8_t>(bytes[5]));
    bytes.insert(std::min(firstSegmentEnd, bytes.size()), header);
  }
  if (black) g_object_unref(black);
  g_free(jpeg);
  return bytes;
}

// Puts `bytes` where the reply's go: into the file a rotation's order handed over, else into a
// memory file of their own.
bool answerWith(const std::string& bytes, bool rotation, base::UniqueFd& sent) {
  if (!rotation) {
    sent = base::UniqueFd(::memfd_create("wayward", MFD_CLOEXEC));
    return sent.valid() && ::write(sent.get(), bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
  }
  return ::ftruncate(sent.get(), 0) == 0 &&
         ::pwrite(sent.get(), bytes.data(), bytes.size(), 0) == static_cast<ssize_t>(bytes.size());
}

// A stray byte and a comment, 101 times.
std::string warnedHeader() {
  const std::string strayComment("\x00\xFF\xFE\x00\x03x", 6);
  std::string header;
  for (int comment = 0; comment < 101; ++comment) header += strayComment;
  return header;
}

bool answerWrongly(const std::string& how, DecoderProcess& real) {
  DecodeOrder order;
  base::UniqueFd given[3];
  if (receiveWithDescriptors(kOrderSocket, &order, sizeof order, given) != static_cast<ssize_t>(sizeof order)) {
    return false;
  }
  OrderTaken taken;
  DecodeReply reply;
  base::UniqueFd bytes[1];
  if (!sendDecodeOrder(real.socket.get(), order, given[0].get(), given[1].get(), given[2].get()) ||
      receiveWithDescriptors(real.socket.get(), &taken, sizeof taken, {}) != static_cast<ssize_t>(sizeof taken)) {
    return false;
  }
  if (how == "other-taken") taken.number += 1;
  if (!sendWithDescriptors(kOrderSocket, &taken, sizeof taken, {}) ||
      receiveWithDescriptors(real.socket.get(), &reply, sizeof reply, bytes) != static_cast<ssize_t>(sizeof reply)) {
    return false;
  }
  // A rotation's bytes are in the file its order handed over, after the hold's channel if any.
  const bool rotation = order.kind == DecodeKind::rotation;
  base::UniqueFd& sent = rotation ? given[order.hold ? 2 : 1] : bytes[0];
  const bool pixels = order.kind == DecodeKind::shrunk;
  if (how == "other-number") {
    reply.number += 1;
  } else if (how == "negative-size") {
    reply.width = reply.height = -1;
    if (::ftruncate(sent.get(), 4) != 0) return false;
  } else if (how == "half-width") {
    reply.width /= 2;
  } else if (how == "twice-the-box") {
    reply.width = order.width * 2;
    reply.height = order.height * 2;
    if (::ftruncate(sent.get(), std::int64_t{reply.width} * reply.height * 4) != 0) return false;
  } else if (how == "huge-file") {
    if (::ftruncate(sent.get(), pixels ? std::int64_t{256} << 20 : std::int64_t{1} << 30) != 0) return false;
  } else if (how == "text") {
    if (!answerWith("this is no picture\n", rotation, sent)) return false;
  } else if (how == "small-edit" && rotation) {
    reply.rotatedWidth /= 2;
    reply.rotatedHeight /= 2;
    if (!answerWith(jpegOf(reply.rotatedWidth, reply.rotatedHeight), rotation, sent)) return false;
  } else if (how == "warned-header" && rotation) {
    if (!answerWith(jpegOf(reply.rotatedWidth, reply.rotatedHeight, true, warnedHeader()), rotation, sent)) {
      return false;
    }
  }
  const int fds[] = {bytes[0].get()};
  if (!sendWithDescriptors(kOrderSocket, &reply, sizeof reply, fds)) return false;
  return how != "second-reply" || sendWithDescriptors(kOrderSocket, &reply, sizeof reply, fds);
}

}  // namespace
}  // namespace orvale::photos::detail

int main(int, char** argv) {
  using namespace orvale::photos::detail;
  const std::string how = std::filesystem::path(argv[0]).filename().string();
  if (how == "other-version") {
    DecoderReady ready{static_cast<std::int32_t>(::getpid())};
    const std::string_view version = "0.0.0-other";
    version.copy(ready.version, sizeof ready.version - 1);
    if (::send(kOrderSocket, &ready, sizeof ready, MSG_NOSIGNAL) != static_cast<ssize_t>(sizeof ready)) return 1;
    const int orders = forkDecodersOnRequest(kOrderSocket);
    return orders < 0 ? 0 : serveDecodeOrders(orders);
  }
  // Started as the decoder program is: it forks a decoder for each of the program's requests, and
  // each decoder passes its orders on to a real one of its own.
  const int orders = serveSpawnRequests(kOrderSocket);
  if (orders < 0) return 0;
  if (how == "dies-idle") {
    if (!sayReady(orders)) return 1;
    if (::fork() == 0) {
      pollfd order{orders, POLLIN | POLLRDHUP, 0};
      while (::poll(&order, 1, -1) < 0 && errno == EINTR) {
      }
      ::_exit(0);
    }
    ::raise(SIGKILL);
  }
  auto real = startDecoderProcess(nullptr);
  if (!real || !sayReady(orders)) return 1;
  while (answerWrongly(how, *real)) {
  }
  return 0;
}
