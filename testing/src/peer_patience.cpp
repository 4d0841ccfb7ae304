#include "peer_patience.hpp"

#include <dirent.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <chrono>
#include <cstdlib>

namespace orvale::testkit {
namespace {

// Shuts down this process's connections accepted on `port`, so that the server's threads that
// wait on them see their end. Only an accepted connection has `port` as its own while the
// server listens on it.
void endConnectionsAcceptedOn(int port) {
  DIR* descriptors = ::opendir("/proc/self/fd");
  if (descriptors == nullptr) return;
  while (const dirent* entry = ::readdir(descriptors)) {
    const int fd = std::atoi(entry->d_name);
    if (fd <= 2 || fd == ::dirfd(descriptors)) continue;
    sockaddr_in local{};
    socklen_t length = sizeof local;
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &length) != 0 || local.sin_family != AF_INET ||
        ntohs(local.sin_port) != port)
      continue;
    int listening = 1;
    length = sizeof listening;
    if (::getsockopt(fd, SOL_SOCKET, SO_ACCEPTCONN, &listening, &length) == 0 && listening == 0)
      ::shutdown(fd, SHUT_RDWR);
  }
  ::closedir(descriptors);
}

}  // namespace

void waitForSlowPeers(httplib::Server& server) {
  constexpr std::chrono::minutes patience{10};
  server.set_read_timeout(patience);
  server.set_write_timeout(patience);
  server.set_keep_alive_timeout(std::chrono::seconds(patience).count());
  server.set_keep_alive_max_count(1);
}

void stopServer(httplib::Server& server, int port) {
  // Once more after the stop, for a connection accepted between the two passes. The port is free
  // from the stop on: a client's connection that drew it as its own in that moment would be ended
  // too, a chance this fixture takes.
  endConnectionsAcceptedOn(port);
  server.stop();
  endConnectionsAcceptedOn(port);
}

}  // namespace orvale::testkit
