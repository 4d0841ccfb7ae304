#include "curl_support.hpp"

#include <cmath>
#include <mutex>

#include "orvale/api/url.hpp"

namespace orvale::api::detail {

namespace {

// One connection cache for the whole process, as a browser session has: requests to the same
// host reuse connections. libcurl needs a lock per shared data kind.
class SharedCache {
 public:
  SharedCache() {
    share_ = curl_share_init();
    curl_share_setopt(share_, CURLSHOPT_LOCKFUNC, &SharedCache::lock);
    curl_share_setopt(share_, CURLSHOPT_UNLOCKFUNC, &SharedCache::unlock);
    curl_share_setopt(share_, CURLSHOPT_USERDATA, this);
    curl_share_setopt(share_, CURLSHOPT_SHARE, CURL_LOCK_DATA_CONNECT);
    curl_share_setopt(share_, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
    curl_share_setopt(share_, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
  }
  CURLSH* handle() const { return share_; }

 private:
  static void lock(CURL*, curl_lock_data data, curl_lock_access, void* self) {
    static_cast<SharedCache*>(self)->mutexes_[data % kLocks].lock();
  }
  static void unlock(CURL*, curl_lock_data data, void* self) {
    static_cast<SharedCache*>(self)->mutexes_[data % kLocks].unlock();
  }
  static constexpr int kLocks = CURL_LOCK_DATA_LAST;
  std::mutex mutexes_[kLocks];
  CURLSH* share_ = nullptr;
};

SharedCache& sharedCache() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
  // Never destroyed: transfers on other threads may still use it while the process exits.
  static SharedCache* cache = new SharedCache();
  return *cache;
}

std::string trim(std::string_view text) {
  auto begin = text.find_first_not_of(" \t\r\n");
  if (begin == std::string_view::npos) return {};
  auto end = text.find_last_not_of(" \t\r\n");
  return std::string(text.substr(begin, end - begin + 1));
}

}  // namespace

CurlEasy newEasyHandle() {
  CURLSH* share = sharedCache().handle();
  CurlEasy easy(curl_easy_init());
  curl_easy_setopt(easy.get(), CURLOPT_SHARE, share);
  return easy;
}

size_t ResponseHead::onHeader(char* data, size_t size, size_t count, void* self) {
  auto* head = static_cast<ResponseHead*>(self);
  std::string_view line(data, size * count);
  if (line.starts_with("HTTP/")) {
    head->response = HTTPResponse();
    head->complete = false;
    auto space = line.find(' ');
    if (space != std::string_view::npos) head->response.status = std::atoi(std::string(line.substr(space + 1, 3)).c_str());
  } else if (line == "\r\n" || line == "\n") {
    head->complete = true;
  } else if (auto colon = line.find(':'); colon != std::string_view::npos) {
    head->response.headers.add(trim(line.substr(0, colon)), trim(line.substr(colon + 1)));
  }
  return size * count;
}

CurlHeaderList configureRequest(CURL* easy, const HTTPRequest& request, ResponseHead& head, char* errorBuffer) {
  CurlHeaderList headers;
  auto append = [&](const std::string& line) {
    curl_slist* head = curl_slist_append(headers.get(), line.c_str());
    if (!head) throw std::bad_alloc();
    if (!headers) headers.reset(head);  // the head only changes on the first append
  };
  for (const auto& [name, value] : request.headers.fields()) {
    requireSafeHeaderValue(name, name);
    requireSafeHeaderValue(name, value);
    // "Name;" is libcurl's way of sending a header with an empty value.
    append(value.empty() ? name + ";" : name + ": " + value);
  }
  // libcurl would add a form content type to bodies and an Expect round trip before them.
  if (!request.headers.contains("Content-Type")) append("Content-Type:");
  append("Expect:");

  curl_easy_setopt(easy, CURLOPT_URL, request.url.c_str());
  curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers.get());
  curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, request.followRedirects ? 1L : 0L);
  curl_easy_setopt(easy, CURLOPT_MAXREDIRS, 16L);
  curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(easy, CURLOPT_ACCEPT_ENCODING, "");
  curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, errorBuffer);
  curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &ResponseHead::onHeader);
  curl_easy_setopt(easy, CURLOPT_HEADERDATA, &head);

  // An idle time-out, not a limit on the whole exchange: the connection must come within the
  // time-out, and the transfer may not stall (less than a byte a second) for that long.
  double timeout = std::isfinite(request.timeout) && request.timeout > 0 ? request.timeout : 60;
  curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(timeout * 1000));
  curl_easy_setopt(easy, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(easy, CURLOPT_LOW_SPEED_TIME, std::max(1L, static_cast<long>(std::ceil(timeout))));

  if (request.method == "GET") {
    curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
  } else if (request.method == "HEAD") {
    curl_easy_setopt(easy, CURLOPT_NOBODY, 1L);
  } else if (request.method != "POST") {
    // A POST is made by its body (setRequestBody): named as a custom method it would stay a
    // POST after a 303, where the redirect must be followed with a GET.
    curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, request.method.c_str());
  }
  return headers;
}

void setRequestBody(CURL* easy, const HTTPRequest& request) {
  if (request.body) {
    curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body->size()));
    curl_easy_setopt(easy, CURLOPT_POSTFIELDS, request.body->data());
  } else if (request.method == "POST" || request.method == "PUT" || request.method == "PATCH") {
    curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(0));
    curl_easy_setopt(easy, CURLOPT_POSTFIELDS, "");
  }
}

IdleWatch::IdleWatch(double timeoutSeconds, std::stop_token stopToken)
    : timeout(std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<double>(
          std::isfinite(timeoutSeconds) && timeoutSeconds > 0 ? timeoutSeconds : 60))),
      stop(std::move(stopToken)) {}

int IdleWatch::onProgress(void* self, curl_off_t, curl_off_t dlnow, curl_off_t, curl_off_t ulnow) {
  auto* watch = static_cast<IdleWatch*>(self);
  if (watch->stop.stop_requested()) {
    watch->cancelled = true;
    return 1;
  }
  auto now = std::chrono::steady_clock::now();
  if (dlnow + ulnow != watch->moved) {
    watch->moved = dlnow + ulnow;
    watch->lastActivity = now;
  } else if (now - watch->lastActivity >= watch->timeout) {
    watch->timedOut = true;
    return 1;
  }
  return 0;
}

void watchIdle(CURL* easy, IdleWatch& watch) {
  curl_easy_setopt(easy, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(easy, CURLOPT_XFERINFOFUNCTION, &IdleWatch::onProgress);
  curl_easy_setopt(easy, CURLOPT_XFERINFODATA, &watch);
}

NetworkError networkErrorFor(CURLcode code, const char* errorBuffer, const IdleWatch* watch) {
  using N = NetworkErrorCode;
  if (code == CURLE_ABORTED_BY_CALLBACK && watch && watch->timedOut)
    return NetworkError(N::timedOut, "no data moved within the time-out");
  N mapped = N::unknown;
  switch (code) {
    case CURLE_OPERATION_TIMEDOUT: mapped = N::timedOut; break;
    case CURLE_COULDNT_RESOLVE_HOST: mapped = N::cannotFindHost; break;
    case CURLE_COULDNT_RESOLVE_PROXY: mapped = N::dnsLookupFailed; break;
    case CURLE_COULDNT_CONNECT: mapped = N::cannotConnectToHost; break;
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
    case CURLE_GOT_NOTHING:
    case CURLE_PARTIAL_FILE:
    case CURLE_HTTP2:
    case CURLE_HTTP2_STREAM:
    case CURLE_HTTP3: mapped = N::networkConnectionLost; break;
    case CURLE_UNSUPPORTED_PROTOCOL: mapped = N::unsupportedURL; break;
    case CURLE_URL_MALFORMAT: mapped = N::badURL; break;
    case CURLE_TOO_MANY_REDIRECTS: mapped = N::httpTooManyRedirects; break;
    case CURLE_ABORTED_BY_CALLBACK: mapped = N::cancelled; break;
    case CURLE_WEIRD_SERVER_REPLY:
    case CURLE_BAD_CONTENT_ENCODING: mapped = N::badServerResponse; break;
    case CURLE_PEER_FAILED_VERIFICATION: mapped = N::serverCertificateUntrusted; break;
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_SSL_ENGINE_NOTFOUND:
    case CURLE_SSL_ENGINE_SETFAILED:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_ENGINE_INITFAILED:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_SHUTDOWN_FAILED:
    case CURLE_SSL_CRL_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
    case CURLE_SSL_CLIENTCERT: mapped = N::secureConnectionFailed; break;
    case CURLE_READ_ERROR: mapped = N::noPermissionsToReadFile; break;
    case CURLE_WRITE_ERROR: mapped = N::cannotWriteToFile; break;
    default: break;
  }
  std::string detail = errorBuffer && *errorBuffer ? errorBuffer : curl_easy_strerror(code);
  return NetworkError(mapped, detail);
}

}  // namespace orvale::api::detail
