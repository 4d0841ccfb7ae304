#include "fake_stream_body.hpp"

#include <dirent.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>

#include <cstdlib>

namespace orvale::testkit {

namespace {

int portOf(const sockaddr_storage& address) {
  if (address.ss_family == AF_INET) return ntohs(reinterpret_cast<const sockaddr_in&>(address).sin_port);
  if (address.ss_family == AF_INET6) return ntohs(reinterpret_cast<const sockaddr_in6&>(address).sin6_port);
  return -1;
}

// The server's end of the request's connection: the socket whose own port and peer's port are
// those the request arrived on. The server library does not hand its sockets to handlers, and a
// stream needs one to notice a client that leaves while nothing is being written.
int connectionSocket(int localPort, int remotePort) {
  DIR* dir = opendir("/proc/self/fd");
  if (!dir) return -1;
  int found = -1;
  while (dirent* entry = readdir(dir)) {
    int fd = std::atoi(entry->d_name);
    if (fd <= 2) continue;
    sockaddr_storage self{}, peer{};
    socklen_t selfLength = sizeof self, peerLength = sizeof peer;
    if (getsockname(fd, reinterpret_cast<sockaddr*>(&self), &selfLength) != 0) continue;
    if (portOf(self) != localPort) continue;
    if (getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &peerLength) != 0) continue;
    if (portOf(peer) == remotePort) {
      found = fd;
      break;
    }
  }
  closedir(dir);
  return found;
}

class SocketStreamSink : public FakeService::StreamSink {
 public:
  SocketStreamSink(httplib::DataSink& sink, int socket, std::function<bool()> stopping)
      : sink_(sink), socket_(socket), stopping_(std::move(stopping)) {
    // Small writes leave at once, as a streaming server's would.
    int on = 1;
    if (socket_ >= 0) setsockopt(socket_, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  }

  bool write(std::string_view bytes) override {
    if (disconnected_ || dropped_ || writeFailed_ || peerClosed(0)) return false;
    if (bytes.empty()) return true;
    if (sink_.write(bytes.data(), bytes.size())) return true;
    // A write also fails when a client that is still there has read nothing for the server's
    // write time-out: only one that closed its end counts as gone.
    writeFailed_ = true;
    peerClosed(0);
    return false;
  }

  bool pause(std::chrono::milliseconds duration) override {
    const auto deadline = std::chrono::steady_clock::now() + duration;
    while (!disconnected_ && !stopping_()) {
      auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left <= std::chrono::milliseconds::zero()) return true;
      if (peerClosed(static_cast<int>(std::min<long long>(left.count(), 5)))) return false;
    }
    return false;
  }

  bool clientDisconnected() const override { return disconnected_; }
  void dropConnection() override { dropped_ = true; }
  bool dropped() const { return dropped_; }
  bool writeFailed() const { return writeFailed_; }

 private:
  // Waits up to `timeoutMs` for the client to close its end.
  bool peerClosed(int timeoutMs) {
    if (socket_ < 0) {
      if (timeoutMs > 0) poll(nullptr, 0, timeoutMs);
      return false;
    }
    pollfd entry{socket_, POLLRDHUP, 0};
    if (poll(&entry, 1, timeoutMs) > 0 && (entry.revents & (POLLRDHUP | POLLHUP | POLLERR))) disconnected_ = true;
    return disconnected_;
  }

  httplib::DataSink& sink_;
  int socket_;
  std::function<bool()> stopping_;
  bool disconnected_ = false;
  bool dropped_ = false;
  bool writeFailed_ = false;
};

}  // namespace

void streamBody(const httplib::Request& req, httplib::Response& res, const std::string& contentType,
                std::function<void(FakeService::StreamSink&)> stream, std::function<bool()> stopping) {
  const int localPort = req.local_port, remotePort = req.remote_port;
  res.set_chunked_content_provider(contentType, [stream = std::move(stream), stopping = std::move(stopping), localPort,
                                                 remotePort](size_t, httplib::DataSink& sink) {
    SocketStreamSink out(sink, connectionSocket(localPort, remotePort), stopping);
    stream(out);
    if (out.dropped() || out.clientDisconnected() || out.writeFailed()) return false;
    sink.done();
    return true;
  });
}

}  // namespace orvale::testkit
