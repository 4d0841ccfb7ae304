/*
 * Reads and writes whole descriptors, retrying calls cut short by a signal. writeAll loops until
 * every byte is out. readPieces hands each read to a callback until end of file or until the
 * callback declines. readAll gathers a file into a string or byte vector under a size cap, through
 * readInto. Errors come back as errno values, with 0 meaning success.
 */
#include "orvale/base/fd_io.hpp"

#include <unistd.h>

#include <array>
#include <cerrno>

namespace orvale::base {
namespace {

template <class Bytes>
int readInto(int fd, Bytes& out, std::size_t limit) {
  std::array<std::uint8_t, 1 << 16> buffer;
  std::size_t total = 0;
  bool tooLarge = false;
  const int error = readPieces(fd, buffer, [&](std::span<const std::uint8_t> piece) {
    total += piece.size();
    // A total equal to the limit still fits. With limit 10 and pieces of 6 and 6, the second piece
    // makes 12 and is dropped, reading stops with EFBIG, and out keeps the first 6 bytes.
    tooLarge = total > limit;
    if (!tooLarge) out.insert(out.end(), piece.begin(), piece.end());
    return !tooLarge;
  });
  // A read error takes precedence over the size cap.
  return error ? error : tooLarge ? EFBIG : 0;
}

}  // namespace

int writeAll(int fd, const void* bytes, std::size_t size) {
  const auto* next = static_cast<const char*>(bytes);
  while (size > 0) {
    const ssize_t written = ::write(fd, next, size);
    if (written < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    next += written;
    size -= static_cast<std::size_t>(written);
  }
  return 0;
}

int readPieces(int fd, std::span<std::uint8_t> buffer,
               const std::function<bool(std::span<const std::uint8_t>)>& consume) {
  for (;;) {
    const ssize_t got = ::read(fd, buffer.data(), buffer.size());
    if (got < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    // Returns 0 at end of file and also when consume asks to stop.
    if (got == 0 || !consume(buffer.first(static_cast<std::size_t>(got)))) return 0;
  }
}

int readAll(int fd, std::string& out, std::size_t limit) { return readInto(fd, out, limit); }

int readAll(int fd, std::vector<std::uint8_t>& out, std::size_t limit) { return readInto(fd, out, limit); }

}  // namespace orvale::base
