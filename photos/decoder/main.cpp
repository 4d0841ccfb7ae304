// A decoder process: decodes the pictures the program hands it over descriptor 3, so that a stop
// can end a decode by ending the process.
#include <unistd.h>

#include "../src/decode_process.hpp"

int main() {
  // Descriptors the program left open by mistake would stay open as long as this process.
  ::close_range(4, ~0U, 0);
  return orvale::photos::detail::serveDecodeOrders(3);
}
