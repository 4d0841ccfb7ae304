#include "orvale/testing/storage_sink.hpp"

#include <httplib.h>

#include "peer_patience.hpp"

#include <atomic>
#include <stdexcept>
#include <thread>

namespace orvale::testkit {

struct StorageSink::Impl {
  httplib::Server server;
  std::thread thread;
  int port = 0;
  std::atomic<std::uint64_t> bytes{0};
  std::atomic<std::uint64_t> uploads{0};
};

StorageSink::StorageSink() : impl_(std::make_unique<Impl>()) {
  // PUTs are signed uploads (empty reply); POSTs stand for JSON endpoints that take a large body,
  // so they answer with an empty JSON object.
  auto receive = [this](const char* reply, const char* contentType) {
    return [this, reply, contentType](const httplib::Request&, httplib::Response& res,
                                      const httplib::ContentReader& read) {
      std::uint64_t received = 0;
      read([&](const char*, size_t length) {
        received += length;
        return true;
      });
      impl_->bytes += received;
      ++impl_->uploads;
      res.status = 200;
      res.set_content(reply, contentType);
    };
  };
  impl_->server.Put(".*", receive("", "text/plain"));
  impl_->server.Post(".*", receive("{}", "application/json"));
  // Only the uploader's own time-outs may end an upload that a loaded machine has slowed.
  waitForSlowPeers(impl_->server);
  impl_->port = impl_->server.bind_to_any_port("127.0.0.1");
  if (impl_->port <= 0) throw std::runtime_error("StorageSink: no loopback port");
  impl_->thread = std::thread([this] { impl_->server.listen_after_bind(); });
  while (!impl_->server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

StorageSink::~StorageSink() {
  stopServer(impl_->server, impl_->port);
  if (impl_->thread.joinable()) impl_->thread.join();
}

std::string StorageSink::baseURL() const { return "http://127.0.0.1:" + std::to_string(impl_->port); }
std::uint64_t StorageSink::bytesReceived() const { return impl_->bytes; }
std::uint64_t StorageSink::uploadsReceived() const { return impl_->uploads; }

}  // namespace orvale::testkit
