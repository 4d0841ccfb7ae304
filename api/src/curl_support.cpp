#include "curl_support.hpp"

#include <algorithm>
#include <chrono>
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

// The request's idle time-out; an unusable one counts as the usual minute.
double idleSeconds(double timeout) { return std::isfinite(timeout) && timeout > 0 ? timeout : 60; }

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
    if (space != std::string_view::npos)
      head->response.status = std::atoi(std::string(line.substr(space + 1, 3)).c_str());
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
    // libcurl drops a header whose value is blank, and white space around a value is no part of
    // it on the wire: such a value goes as empty, in libcurl's "Name;" form, rather than not at all.
    const bool blank = value.find_first_not_of(" \t") == std::string::npos;
    append(blank ? name + ";" : name + ": " + value);
  }
  // libcurl would add a form content type to bodies and an Expect round trip before them.
  if (!request.headers.contains("Content-Type")) append("Content-Type:");
  append("Expect:");

  curl_easy_setopt(easy, CURLOPT_URL, request.url.c_str());
  curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers.get());
  curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
  // The credential in a signed URL must not travel on over plain http.
  curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, request.credentialInURL ? "https" : "http,https");
  curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, request.followRedirects ? 1L : 0L);
  curl_easy_setopt(easy, CURLOPT_MAXREDIRS, 16L);
  curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(easy, CURLOPT_ACCEPT_ENCODING, "");
  curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, errorBuffer);
  curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &ResponseHead::onHeader);
  curl_easy_setopt(easy, CURLOPT_HEADERDATA, &head);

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

size_t appendToString(char* data, size_t size, size_t count, void* body) {
  static_cast<std::string*>(body)->append(data, size * count);
  return size * count;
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

namespace {

// Owns a multi handle that drives one easy handle. Removing a transfer that has not finished
// closes its connection, so the server sees the client go.
class SingleTransfer {
 public:
  explicit SingleTransfer(CURL* easy) : easy_(easy), multi_(curl_multi_init()) {
    if (!multi_) throw std::bad_alloc();
    if (curl_multi_add_handle(multi_, easy_) != CURLM_OK) {
      curl_multi_cleanup(multi_);
      throw std::bad_alloc();
    }
  }
  ~SingleTransfer() {
    curl_multi_remove_handle(multi_, easy_);
    curl_multi_cleanup(multi_);
  }
  SingleTransfer(const SingleTransfer&) = delete;
  SingleTransfer& operator=(const SingleTransfer&) = delete;

  CURLM* multi() const { return multi_; }

 private:
  CURL* easy_;
  CURLM* multi_;
};

// Bytes that have moved either way so far, heads included.
curl_off_t bytesMoved(CURL* easy) {
  curl_off_t down = 0, up = 0;
  long headerBytes = 0, requestBytes = 0;
  curl_easy_getinfo(easy, CURLINFO_SIZE_DOWNLOAD_T, &down);
  curl_easy_getinfo(easy, CURLINFO_SIZE_UPLOAD_T, &up);
  curl_easy_getinfo(easy, CURLINFO_HEADER_SIZE, &headerBytes);
  curl_easy_getinfo(easy, CURLINFO_REQUEST_SIZE, &requestBytes);
  return down + up + headerBytes + requestBytes;
}

}  // namespace

void ReceivePause::resume() {
  resumeAsked_ = true;
  std::lock_guard lock(mutex_);
  if (multi_) curl_multi_wakeup(multi_);
}

void ReceivePause::attach(CURLM* multi) {
  std::lock_guard lock(mutex_);
  multi_ = multi;
}

CURLcode performWatched(CURL* easy, double timeoutSeconds, std::stop_token stop, ReceivePause* pause) {
  using Clock = std::chrono::steady_clock;
  const auto timeout =
      std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(idleSeconds(timeoutSeconds)));
  // A stop wakes the poll at once; this only bounds how long the loop goes without a look at
  // the clock whatever the time-out.
  constexpr std::chrono::milliseconds kLongestPoll{1000};

  SingleTransfer transfer(easy);
  std::stop_callback wakeUp(stop, [multi = transfer.multi()] { curl_multi_wakeup(multi); });
  struct Detach {
    ReceivePause* pause;
    ~Detach() {
      if (pause) pause->attach(nullptr);
    }
  } detach{pause};
  if (pause) pause->attach(transfer.multi());
  curl_off_t moved = -1;
  auto lastActivity = Clock::now();
  while (true) {
    if (stop.stop_requested()) throw NetworkError(NetworkErrorCode::cancelled, "stopped");
    if (pause && pause->takeResume() && pause->paused_) {
      // May hand the held bytes to the write callback at once, which may pause again.
      pause->paused_ = false;
      curl_easy_pause(easy, CURLPAUSE_CONT);
    }
    int running = 0;
    CURLMcode code = curl_multi_perform(transfer.multi(), &running);
    if (code != CURLM_OK) throw NetworkError(NetworkErrorCode::unknown, curl_multi_strerror(code));
    int queued = 0;
    while (CURLMsg* message = curl_multi_info_read(transfer.multi(), &queued))
      if (message->msg == CURLMSG_DONE) return message->data.result;

    auto now = Clock::now();
    if (pause && pause->paused_) {
      lastActivity = now;
    } else if (curl_off_t total = bytesMoved(easy); total != moved) {
      moved = total;
      lastActivity = now;
    } else if (now - lastActivity >= timeout) {
      throw NetworkError(NetworkErrorCode::timedOut, "no data moved within the time-out");
    }
    auto wait = std::chrono::ceil<std::chrono::milliseconds>(lastActivity + timeout - now);
    wait = std::clamp(wait, std::chrono::milliseconds(1), kLongestPoll);
    curl_multi_poll(transfer.multi(), nullptr, 0, static_cast<int>(wait.count()), nullptr);
  }
}

int requireHTTPStatus(long status) {
  if (status == 0) throw nonHTTPResponseError();
  return static_cast<int>(status);
}

NetworkError networkErrorFor(CURLcode code, const char* errorBuffer) {
  using N = NetworkErrorCode;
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

NetworkError networkErrorFor(CURLcode code, const char* errorBuffer, const HTTPRequest& request) {
  NetworkError error = networkErrorFor(code, errorBuffer);
  auto query = request.url.find_first_of("?#");
  if (!request.credentialInURL || query == std::string::npos) return error;
  // libcurl's messages rarely quote a URL, but a signed URL's query must never reach a log.
  std::string detail = error.technicalDetail();
  const std::string secret = request.url.substr(query);
  for (auto at = detail.find(secret); at != std::string::npos; at = detail.find(secret, at))
    detail.replace(at, secret.size(), "?REDACTED");
  return NetworkError(error.code(), detail);
}

}  // namespace orvale::api::detail
