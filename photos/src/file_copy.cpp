#include "file_copy.hpp"

#include <unistd.h>

#include <cerrno>
#include <vector>

#include "orvale/base/fd_io.hpp"

namespace orvale::photos::detail {

// Small enough that a stop is seen within a fraction of a second on a slow disk.
constexpr size_t kCopyStep = 16 << 20;

int copyAll(int source, int destination, std::stop_token stop) {
  // The kernel copies without the bytes passing through here where it can.
  for (;;) {
    if (stop.stop_requested()) return ECANCELED;
    ssize_t n = ::copy_file_range(source, nullptr, destination, nullptr, kCopyStep, 0);
    if (n == 0) return 0;
    if (n > 0) continue;
    if (errno == EINTR) continue;
    if (errno == EXDEV || errno == ENOSYS || errno == EINVAL || errno == EOPNOTSUPP) break;
    return errno;
  }
  std::vector<std::uint8_t> buffer(1 << 20);
  int writeError = 0;
  const int readError = base::readPieces(source, buffer, [&](std::span<const std::uint8_t> piece) {
    writeError = base::writeAll(destination, piece.data(), piece.size());
    if (!writeError && stop.stop_requested()) writeError = ECANCELED;
    return writeError == 0;
  });
  return readError ? readError : writeError;
}

}  // namespace orvale::photos::detail
