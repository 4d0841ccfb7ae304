#pragma once

// What the libcurl transports share: global set-up, a connection cache shared between
// transfers, the per-request options and the mapping of libcurl's failures.

#include <curl/curl.h>

#include <chrono>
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

// Options every transfer shares: URL, method, headers, idle time-outs, http and https only.
// The body (when any) is left to the caller. Throws InvalidRequestError for unsafe headers.
CurlHeaderList configureRequest(CURL* easy, const HTTPRequest& request, ResponseHead& head, char* errorBuffer);

// libcurl's low-speed limit averages over several seconds, so a body that stalls after its first
// bytes would wait several seconds past its time-out. The watch aborts a transfer once no byte
// has moved in either direction for the time-out, and when `stop` is requested.
struct IdleWatch {
  explicit IdleWatch(double timeoutSeconds, std::stop_token stop = {});
  std::chrono::steady_clock::duration timeout;
  std::stop_token stop;
  std::chrono::steady_clock::time_point lastActivity = std::chrono::steady_clock::now();
  curl_off_t moved = 0;
  bool timedOut = false;
  bool cancelled = false;
  static int onProgress(void* self, curl_off_t dltotal, curl_off_t dlnow, curl_off_t ultotal, curl_off_t ulnow);
};
void watchIdle(CURL* easy, IdleWatch& watch);

// The NetworkError for a failed transfer; a transfer the watch aborted timed out or was cancelled.
// The request's body from memory (an empty one for POST, PUT and PATCH without a body). The
// request must outlive the transfer.
void setRequestBody(CURL* easy, const HTTPRequest& request);

NetworkError networkErrorFor(CURLcode code, const char* errorBuffer, const IdleWatch* watch = nullptr);

}  // namespace orvale::api::detail
