#pragma once

#include <memory>
#include <optional>
#include <stop_token>
#include <string>

#include "orvale/api/http.hpp"

namespace orvale::api {

// Sends one request and returns the whole body with the response. Networking failures are
// thrown as NetworkError; statuses are not judged here. Implementations are thread-safe.
class HTTPTransport {
 public:
  virtual ~HTTPTransport() = default;
  virtual HTTPReply send(const HTTPRequest& request) = 0;
};

// A response body as it arrives. next() blocks until more bytes have arrived and returns them,
// or none when the body has ended; it throws the failure that ended the body. Destroying the
// stream stops the transfer.
class ByteStream {
 public:
  virtual ~ByteStream() = default;
  virtual std::optional<std::string> next() = 0;
};

struct StreamingReply {
  std::unique_ptr<ByteStream> body;
  HTTPResponse response;
};

// Opens a request and returns as soon as the response head has arrived. A stop request on
// `stop` ends the transfer as destroying the stream does.
class StreamingTransport {
 public:
  virtual ~StreamingTransport() = default;
  virtual StreamingReply stream(const HTTPRequest& request, std::stop_token stop = {}) = 0;
};

}  // namespace orvale::api
