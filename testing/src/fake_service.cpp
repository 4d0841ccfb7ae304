/*
 * Runs an HTTP server on a loopback port in a background thread and sends every request down one
 * dispatch path: record it, apply any fault injected for its path, then call the registered
 * handler. Handlers are found by exact method and path first, then by the longest matching prefix;
 * anything unmatched gets a JSON 404. Tests register handlers, inject faults and read back
 * recorded requests and stalled-body counts, all under one mutex. Destruction signals stopping
 * before the server shuts down, so paused stalled bodies return early.
 */
#include "orvale/testing/fake_service.hpp"

#include <httplib.h>

#include "fake_stream_body.hpp"
#include "peer_patience.hpp"

#include <atomic>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>

namespace orvale::testkit {

using Fault = FakeService::Fault;

// The factories fill the Fault fields in order: kind, status, Retry-After, body, stall and times.
Fault Fault::withStatus(int status, std::string body, int times) {
  return {Kind::status, status, std::nullopt, std::move(body), {}, times};
}
Fault Fault::rateLimited(std::optional<std::string> retryAfter, std::string body, int times) {
  return {Kind::status, 429, std::move(retryAfter), std::move(body), {}, times};
}
Fault Fault::droppedConnection(int times) { return {Kind::dropConnection, 200, std::nullopt, {}, {}, times}; }
Fault Fault::stalledBody(std::chrono::milliseconds stall, int times) {
  return {Kind::stallBody, 200, std::nullopt, {}, stall, times};
}

struct FakeService::Impl {
  httplib::Server server;
  std::thread thread;
  int port = 0;

  mutable std::mutex mutex;
  std::condition_variable stopping;
  bool stopped = false;
  std::map<std::pair<std::string, std::string>, Handler> exact;
  std::vector<std::tuple<std::string, std::string, Handler>> prefixes;
  std::map<std::string, Fault> faults;
  std::vector<Request> requests;
  int stalls = 0;
  mutable std::condition_variable stallTaken;

  // Splits the target at the first question mark into path and query items, then copies headers,
  // body and multipart parts. It logs the copy before any fault or handler runs, so faulted and
  // unrouted requests are recorded too.
  Request record(const httplib::Request& raw) {
    Request request;
    request.method = raw.method;
    request.target = raw.target;
    auto q = raw.target.find('?');
    request.path = raw.target.substr(0, q);
    if (q != std::string::npos) request.query = api::queryItems(std::string_view(raw.target).substr(q + 1));
    for (const auto& [name, value] : raw.headers) request.headers.add(name, value);
    request.body = raw.body;
    for (const auto& [name, part] : raw.files)
      request.formParts.push_back({part.name, part.filename, part.content_type, part.content});
    std::lock_guard lock(mutex);
    requests.push_back(request);
    return request;
  }

  // Faults are keyed by path without the query. A positive times counts down, and the fault is
  // removed at zero: with times 2 the first two requests fail and the third reaches the handler. A
  // times of zero or less is never decremented, so that fault stays until cleared.
  std::optional<Fault> takeFault(const std::string& path) {
    std::lock_guard lock(mutex);
    auto it = faults.find(path);
    if (it == faults.end()) return std::nullopt;
    Fault fault = it->second;
    if (it->second.times > 0 && --it->second.times == 0) faults.erase(it);
    return fault;
  }

  Handler handlerFor(const std::string& method, const std::string& path) {
    std::lock_guard lock(mutex);
    if (auto it = exact.find({method, path}); it != exact.end()) return it->second;
    Handler best;
    std::size_t bestLength = 0;
    for (const auto& [m, prefix, handler] : prefixes)
      if (m == method && path.starts_with(prefix) && prefix.size() >= bestLength) {
        best = handler;
        bestLength = prefix.size();
      }
    return best;
  }

  // Waits up to `duration`, or less when the service is stopping.
  void pause(std::chrono::milliseconds duration) {
    std::unique_lock lock(mutex);
    stopping.wait_for(lock, duration, [&] { return stopped; });
  }

  void applyFault(const Fault& fault, httplib::Response& res) {
    switch (fault.kind) {
      case Fault::Kind::status:
        res.status = fault.status;
        if (fault.retryAfter) res.set_header("Retry-After", *fault.retryAfter);
        res.set_content(fault.body, "application/json");
        return;
      case Fault::Kind::dropConnection:
        // Promise 1 KiB, send 16 bytes, then give up: the client sees the connection go away.
        res.set_content_provider(1024, "application/json", [](size_t offset, size_t, httplib::DataSink& sink) {
          if (offset == 0) sink.write("{\"partial\": true,", 16);
          return offset == 0;
        });
        return;
      case Fault::Kind::stallBody: {
        auto stall = fault.stall;
        {
          std::lock_guard lock(mutex);
          // Counted when the fault is applied, before any body byte is sent, so a waiting test can
          // proceed while the response is still stalled.
          ++stalls;
        }
        stallTaken.notify_all();
        res.set_content_provider(1024, "application/json",
                                 [this, stall](size_t offset, size_t, httplib::DataSink& sink) {
                                   // The first call sends a partial body and keeps going. The
                                   // second waits out the stall, or less on shutdown, then returns
                                   // false to abort the response.
                                   if (offset == 0) {
                                     sink.write("{\"slow\": true, ", 15);
                                     return true;
                                   }
                                   pause(stall);
                                   return false;
                                 });
        return;
      }
    }
  }

  void dispatch(const httplib::Request& raw, httplib::Response& res) {
    Request request = record(raw);
    // A fault takes the place of the handler for that request.
    if (auto fault = takeFault(request.path)) return applyFault(*fault, res);
    Handler handler = handlerFor(request.method, request.path);
    if (!handler) {
      res.status = 404;
      res.set_content(R"({"detail":"Not Found"})", "application/json");
      return;
    }
    Response response = handler(request);
    res.status = response.status;
    for (const auto& [name, value] : response.headers.fields()) res.set_header(name, value);
    // Streamed responses skip the body field and go to streamBody with a check that reports
    // whether the service is stopping.
    if (response.stream) {
      return streamBody(raw, res, response.contentType, std::move(response.stream), [this] {
        std::lock_guard lock(mutex);
        return stopped;
      });
    }
    res.set_content(response.body, response.contentType);
  }
};

FakeService::FakeService() : impl_(std::make_unique<Impl>()) {
  // One catch-all route per method sends everything to dispatch, so routing happens here rather
  // than in the server's patterns.
  auto handler = [this](const httplib::Request& req, httplib::Response& res) { impl_->dispatch(req, res); };
  impl_->server.Get(".*", handler);
  impl_->server.Post(".*", handler);
  impl_->server.Put(".*", handler);
  impl_->server.Patch(".*", handler);
  impl_->server.Delete(".*", handler);
  impl_->server.Options(".*", handler);
  waitForSlowPeers(impl_->server);
  // Binding before listening fixes the port at once. The wait after starting the thread returns
  // only when the server is running, so baseURL can be used straight away.
  impl_->port = impl_->server.bind_to_any_port("127.0.0.1");
  if (impl_->port <= 0) throw std::runtime_error("FakeService: no loopback port");
  impl_->thread = std::thread([this] { impl_->server.listen_after_bind(); });
  while (!impl_->server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

FakeService::~FakeService() {
  {
    std::lock_guard lock(impl_->mutex);
    impl_->stopped = true;
  }
  impl_->stopping.notify_all();
  stopServer(impl_->server, impl_->port);
  if (impl_->thread.joinable()) impl_->thread.join();
}

std::string FakeService::baseURL() const { return "http://127.0.0.1:" + std::to_string(impl_->port); }
int FakeService::port() const { return impl_->port; }

void FakeService::on(const std::string& method, const std::string& path, Handler handler) {
  std::lock_guard lock(impl_->mutex);
  impl_->exact[{method, path}] = std::move(handler);
}

void FakeService::onPrefix(const std::string& method, const std::string& prefix, Handler handler) {
  std::lock_guard lock(impl_->mutex);
  impl_->prefixes.emplace_back(method, prefix, std::move(handler));
}

void FakeService::reply(const std::string& method, const std::string& path, int status, std::string body) {
  on(method, path, [status, body = std::move(body)](const Request&) {
    return Response{status, body, "application/json", {}};
  });
}

void FakeService::inject(const std::string& path, Fault fault) {
  std::lock_guard lock(impl_->mutex);
  impl_->faults[path] = std::move(fault);
}

void FakeService::clearFaults() {
  std::lock_guard lock(impl_->mutex);
  impl_->faults.clear();
}

std::vector<FakeService::Request> FakeService::requests() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->requests;
}

int FakeService::stalledBodies() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->stalls;
}

// Returns false if fewer than count stalled bodies were seen within limit.
bool FakeService::waitForStalledBodies(int count, std::chrono::milliseconds limit) const {
  std::unique_lock lock(impl_->mutex);
  return impl_->stallTaken.wait_for(lock, limit, [&] { return impl_->stalls >= count; });
}

std::vector<FakeService::Request> FakeService::requestsTo(const std::string& path) const {
  std::vector<Request> out;
  // Filters a snapshot copy by exact path, which never includes the query string.
  for (auto& r : requests())
    if (r.path == path) out.push_back(r);
  return out;
}

}  // namespace orvale::testkit
