#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "orvale/api/http.hpp"
#include "orvale/api/url.hpp"

namespace orvale::testkit {

// A stand-in for the Orvale service on 127.0.0.1 and a port of its own choosing. Endpoints are
// added with on(); faults can be switched on per path. It records every request it receives.
class FakeService {
 public:
  struct Request {
    std::string method;
    std::string path;       // as sent, still percent-encoded
    std::string target;     // path and query as sent
    api::QueryItems query;  // decoded, in the order sent
    api::HTTPHeaders headers{};
    std::string body{};  // empty for a multipart form: the server parses it into formParts
    struct FormPart {
      std::string name;
      std::string filename;
      std::string contentType;
      std::string content;
    };
    std::vector<FormPart> formParts{};
  };

  // Writes a streamed reply body (see Response::stream). Each write leaves at once as one chunk.
  class StreamSink {
   public:
    virtual ~StreamSink() = default;
    // Sends the bytes; false once nothing more reaches the client: it has gone away, or it has
    // read nothing for the server's write time-out (10 minutes, longer than any test's hang guard) and is still there.
    virtual bool write(std::string_view bytes) = 0;
    // Sends nothing for `duration`; returns false early when the client disconnects or the
    // service stops, true when the whole pause has passed.
    virtual bool pause(std::chrono::milliseconds duration) = 0;
    // Whether the client has closed its connection (noticed by a write or during a pause).
    virtual bool clientDisconnected() const = 0;
    // Ends the body by closing the connection without finishing the body.
    virtual void dropConnection() = 0;
  };

  struct Response {
    int status = 200;
    std::string body{};
    std::string contentType = "application/json";
    api::HTTPHeaders headers{};
    // When set, the body is streamed instead of `body`: the head goes out at once, then this runs
    // on the connection's thread and what it writes is sent as it is written (chunked); the body
    // ends when it returns. Use "text/event-stream" as contentType: other text may be compressed
    // and held back by the server.
    std::function<void(StreamSink&)> stream = nullptr;
  };

  using Handler = std::function<Response(const Request&)>;

  // What goes wrong on a path instead of its handler.
  struct Fault {
    enum class Kind { status, dropConnection, stallBody };
    Kind kind = Kind::status;
    int status = 500;
    std::optional<std::string> retryAfter;
    std::string body{};
    // stallBody: how long the body stalls after its first bytes (the service's stop ends it).
    std::chrono::milliseconds stall{0};
    // How many requests the fault answers before the handler takes over again; -1: all.
    int times = -1;

    static Fault withStatus(int status, std::string body = {}, int times = -1);
    static Fault rateLimited(std::optional<std::string> retryAfter, std::string body = {}, int times = -1);
    // Sends the head and the first bytes of a longer body, then closes the connection.
    static Fault droppedConnection(int times = -1);
    // Sends the head and the first bytes of the body, then sends nothing for `stall`.
    static Fault stalledBody(std::chrono::milliseconds stall, int times = -1);
  };

  FakeService();
  ~FakeService();
  FakeService(const FakeService&) = delete;
  FakeService& operator=(const FakeService&) = delete;

  // "http://127.0.0.1:<port>"
  std::string baseURL() const;
  int port() const;

  // Exact path match (as sent, percent-encoded); a later registration replaces an earlier one.
  void on(const std::string& method, const std::string& path, Handler handler);
  // Paths that start with `prefix` (for identifiers in paths); exact matches win.
  void onPrefix(const std::string& method, const std::string& prefix, Handler handler);
  // A fixed JSON reply.
  void reply(const std::string& method, const std::string& path, int status, std::string body);

  void inject(const std::string& path, Fault fault);
  void clearFaults();

  // How many requests the service has taken and answered with Fault::stalledBody: their replies
  // send a few bytes and go quiet. Counted when the request is taken, before the reply's first
  // byte: a client whose idle time-out fires while a loaded machine has not yet scheduled the
  // reply has still met the stall.
  int stalledBodies() const;
  // Waits until stalledBodies() reaches `count` or `limit` has passed; returns whether it did. A
  // client that gave up may have gone before the service read its request.
  bool waitForStalledBodies(int count, std::chrono::milliseconds limit) const;

  std::vector<Request> requests() const;
  // The requests to one path, in order.
  std::vector<Request> requestsTo(const std::string& path) const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace orvale::testkit
