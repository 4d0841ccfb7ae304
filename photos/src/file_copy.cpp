#include "file_copy.hpp"

#include <unistd.h>

#include <cerrno>
#include <vector>

#include "orvale/base/fd_io.hpp"

namespace orvale::photos::detail {

int copyAll(int source, int destination) {
  // The kernel copies without the bytes passing through here where it can.
  for (;;) {
    ssize_t n = ::copy_file_range(source, nullptr, destination, nullptr, 1 << 30, 0);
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
    return writeError == 0;
  });
  return readError ? readError : writeError;
}

}  // namespace orvale::photos::detail
