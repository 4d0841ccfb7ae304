#pragma once

#include <memory>
#include <optional>
#include <stop_token>
#include <string>

#include "orvale/api/http.hpp"

namespace orvale::api {

// What every transport (and FileUploader) promises: a transfer that fails is thrown as
// NetworkError, whatever went wrong; an exchange that ends without an HTTP status line is such
// a failure (nonHTTPResponseError()). A stop request on the token ends the transfer promptly, also
// while nothing arrives, as NetworkError (cancelled). Statuses are not judged here; the client
// maps them, and the failures, to its own errors. Implementations are thread-safe.

// Sends one request and returns the whole body with the response.
class HTTPTransport {
 public:
  virtual ~HTTPTransport() = default;
  virtual HTTPReply send(const HTTPRequest& request, std::stop_token stop) = 0;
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
  std::unique_ptr<ByteStream> body{};
  HTTPResponse response{};
};

// Opens a request and returns as soon as the response head has arrived. A stop request on
// `stop` ends the transfer as destroying the stream does; the body then fails as cancelled.
class StreamingTransport {
 public:
  virtual ~StreamingTransport() = default;
  virtual StreamingReply stream(const HTTPRequest& request, std::stop_token stop) = 0;
};

}  // namespace orvale::api
