// The decoder program: one process that starts as the program first needs a decoder, with every
// library loaded and libvips started once, forks decoder processes on request. Each decodes the
// pictures the program hands it over descriptor 3, so that a stop can end a decode by ending the
// process.
#include <unistd.h>

#include "../src/decode_process.hpp"

int main() {
  // Descriptors the program left open by mistake would stay open as long as this process and
  // every decoder it forks.
  ::close_range(4, ~0U, 0);
  namespace detail = orvale::photos::detail;
  const int orders = detail::serveSpawnRequests(3);
  return orders < 0 ? 0 : detail::serveDecodeOrders(orders);
}
