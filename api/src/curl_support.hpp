#pragma once

// What the libcurl transports (HTTP, streaming, file upload) share: global set-up, a connection
// cache shared between transfers, the per-request options, the watched run of a transfer, the
// status check and the mapping of libcurl's failures.

#include <curl/curl.h>

#include <atomic>
#include <memory>
#include <mutex>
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

// Options every transfer shares: URL, method, headers, http and https only (redirects included;
// https only when the URL carries a credential).
// The body (when any) is left to the caller, the time-out to performWatched(). Throws
// InvalidRequestError for unsafe headers.
CurlHeaderList configureRequest(CURL* easy, const HTTPRequest& request, ResponseHead& head, char* errorBuffer);

// libcurl's write callback for a reply body kept in memory: appends to the std::string at `body`.
size_t appendToString(char* data, size_t size, size_t count, void* body);

// The request's body from memory (an empty one for POST, PUT and PATCH without a body). The
// request must outlive the transfer.
void setRequestBody(CURL* easy, const HTTPRequest& request);

// Lets a consumer on another thread hold back a transfer's body. The write callback returns
// CURL_WRITEFUNC_PAUSE once the consumer's buffer is full; the consumer calls resume() when it
// has made room, and the thread that drives the transfer (the only one libcurl allows to) lifts
// the pause. A paused body does not count as idle: the sender is not the one who stalls.
class ReceivePause {
 public:
  // The write callback (driving thread) returns CURL_WRITEFUNC_PAUSE right after this.
  void pausing() { paused_ = true; }
  // Any thread: asks the driving thread to deliver the body again.
  void resume();

 private:
  friend CURLcode performWatched(CURL*, double, std::stop_token, ReceivePause*);
  void attach(CURLM* multi);
  bool takeResume() { return resumeAsked_.exchange(false); }

  bool paused_ = false;  // driving thread only
  std::atomic<bool> resumeAsked_{false};
  std::mutex mutex_;
  CURLM* multi_ = nullptr;
};

// Runs the transfer on `easy` to its end, on a multi handle of its own, and returns libcurl's
// result. The idle watch ends it at once (closing its connection) when `stop` is requested,
// throwing NetworkError (cancelled), and when no byte has moved in either direction for
// `timeoutSeconds` (connecting included), throwing NetworkError (timed out). libcurl's own
// low-speed check averages over several seconds, so a body that stalls after its first bytes
// would fail seconds late. `pause`, when given, is how the write callback's consumer resumes a
// paused body; the time-out then only counts while the body is not paused.
CURLcode performWatched(CURL* easy, double timeoutSeconds, std::stop_token stop, ReceivePause* pause = nullptr);

// The status of a completed exchange. One that ended without an HTTP status line was no HTTP
// exchange: nonHTTPResponseError().
int requireHTTPStatus(long status);

// The NetworkError for a transfer that failed with `code`.
NetworkError networkErrorFor(CURLcode code, const char* errorBuffer);
// The same for `request`, with the URL's query left out of the detail when it is a credential.
NetworkError networkErrorFor(CURLcode code, const char* errorBuffer, const HTTPRequest& request);

}  // namespace orvale::api::detail
