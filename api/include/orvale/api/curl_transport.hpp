#pragma once

#include "orvale/api/transport.hpp"

namespace orvale::api {

// The default HTTPTransport over libcurl: http and https only (redirects included), idle
// time-outs, one connection cache for the process, compressed replies decoded. Networking
// failures are thrown as NetworkError.
class CurlHTTPTransport : public HTTPTransport {
 public:
  HTTPReply send(const HTTPRequest& request) override;
};

}  // namespace orvale::api
