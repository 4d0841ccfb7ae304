/*
 * Builds an Orvale client on libcurl, handing the core a new curl-based HTTP transport, streaming
 * transport and file uploader; the other arguments pass through unchanged.
 */
#include "orvale/api/client.hpp"

#include "orvale/api/curl_file_uploader.hpp"
#include "orvale/api/curl_streaming_transport.hpp"
#include "orvale/api/curl_transport.hpp"

namespace orvale::api {

OrvaleClient::OrvaleClient(std::string baseURL, OrvaleClientSurface surface, TokenProvider tokenProvider)
    : OrvaleClientCore(std::move(baseURL), std::make_shared<CurlHTTPTransport>(),
                       std::make_shared<CurlStreamingTransport>(), std::make_shared<CurlFileUploader>(), surface,
                       std::move(tokenProvider)) {}

}  // namespace orvale::api
