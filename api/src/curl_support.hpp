#pragma once

// What the libcurl transports (HTTP, streaming, file upload) share: global set-up, a connection
// cache shared between transfers, the per-request options, the watched run of a transfer, the
// status check and the mapping of libcurl's failures.

#include <curl/curl.h>

#include <memory>
#include <stop_token>
#include <string>

#include "orvale/api/errors.hpp"
#include "orvale/api/http.hpp"

namespace orvale::api::detail {

struct CurlEasyDeleter {
  void operator()(CURL* easy) const { curl_easy_cleanup(easy); }
};
struct CurlListDeleter {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
using CurlEasy = std::unique_ptr<CURL, CurlEasyDeleter>;
using CurlHeaderList = std::unique_ptr<curl_slist, CurlListDeleter>;

// A new easy handle attached to the process-wide connection cache (libcurl initialised once).
CurlEasy newEasyHandle();

// Collects the response head. A new status line (after a redirect or an interim 1xx) starts
// over, so the head that is kept belongs to the final response.
struct ResponseHead {
  HTTPResponse response;
  bool complete = false;
  static size_t onHeader(char* data, size_t size, size_t count, void* self);
};

// Options every transfer shares: URL, method, headers, http and https only (redirects included).
// The body (when any) is left to the caller, the time-out to performWatched(). Throws
// InvalidRequestError for unsafe headers.
CurlHeaderList configureRequest(CURL* easy, const HTTPRequest& request, ResponseHead& head, char* errorBuffer);

// libcurl's write callback for a reply body kept in memory: appends to the std::string at `body`.
size_t appendToString(char* data, size_t size, size_t count, void* body);

// The request's body from memory (an empty one for POST, PUT and PATCH without a body). The
// request must outlive the transfer.
void setRequestBody(CURL* easy, const HTTPRequest& request);

// Runs the transfer on `easy` to its end, on a multi handle of its own, and returns libcurl's
// result. The idle watch ends it at once (closing its connection) when `stop` is requested,
// throwing NetworkError (cancelled), and when no byte has moved in either direction for
// `timeoutSeconds` (connecting included), throwing NetworkError (timed out). libcurl's own
// low-speed check averages over several seconds, so a body that stalls after its first bytes
// would fail seconds late.
CURLcode performWatched(CURL* easy, double timeoutSeconds, std::stop_token stop);

// The status of a completed exchange. One that ended without an HTTP status line was no HTTP
// exchange: nonHTTPResponseError().
int requireHTTPStatus(long status);

// The NetworkError for a transfer that failed with `code`.
NetworkError networkErrorFor(CURLcode code, const char* errorBuffer);

}  // namespace orvale::api::detail
