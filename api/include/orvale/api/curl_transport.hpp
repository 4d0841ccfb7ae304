#pragma once

#include "orvale/api/transport.hpp"

namespace orvale::api {

// The default HTTPTransport over libcurl: http and https only (redirects included), one
// connection cache for the process, compressed replies decoded. The request's time-out is an
// idle time-out: the transfer fails as timed out once no byte has moved for that long.
class CurlHTTPTransport : public HTTPTransport {
 public:
  HTTPReply send(const HTTPRequest& request, std::stop_token stop) override;
};

}  // namespace orvale::api
