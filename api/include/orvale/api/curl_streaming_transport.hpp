#pragma once

#include "orvale/api/transport.hpp"

namespace orvale::api {

// The default StreamingTransport over libcurl. stream() returns as soon as the final response
// head has arrived; one producer thread per stream then reads the body and hands each piece on
// as it arrives (buffered without bound, so the network is read whatever the consumer does).
// Destroying the body stream or a stop request on the token ends the transfer and closes its
// connection at once, also while nothing arrives. Request options, idle time-outs and the
// mapping of failures to NetworkError are those of CurlHTTPTransport.
class CurlStreamingTransport : public StreamingTransport {
 public:
  StreamingReply stream(const HTTPRequest& request, std::stop_token stop) override;
};

}  // namespace orvale::api
