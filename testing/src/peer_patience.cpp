#include "peer_patience.hpp"

#include <chrono>

namespace orvale::testkit {

void waitForSlowPeers(httplib::Server& server) {
  constexpr std::chrono::minutes patience{10};
  server.set_read_timeout(patience);
  server.set_write_timeout(patience);
  server.set_keep_alive_timeout(std::chrono::seconds(patience).count());
  server.set_keep_alive_max_count(1);
}

}  // namespace orvale::testkit
