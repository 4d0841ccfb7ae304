/*
 * Holds the shared core of the Orvale client: it builds each HTTPRequest with the surface, project
 * and auth headers, sends plain requests through the HTTP transport, and turns replies outside 2xx
 * into OrvaleAPIError. The selected project is the only state that changes after construction and
 * is guarded by mutex_, so setProject may run while other threads build requests. The constructor
 * refuses a missing transport, streaming transport or uploader up front rather than at first use.
 */
#include "orvale/api/client_core.hpp"

#include <stdexcept>

#include "non_http_response.hpp"
#include "orvale/base/utf8.hpp"

namespace orvale::api {

std::string_view toRaw(OrvaleClientSurface surface) { return surface == OrvaleClientSurface::macos ? "macos" : "ios"; }

template <>
std::optional<OrvaleClientSurface> fromRaw<OrvaleClientSurface>(std::string_view raw) {
  // The inverse of toRaw; any string other than these two yields nullopt.
  if (raw == "macos") return OrvaleClientSurface::macos;
  if (raw == "ios") return OrvaleClientSurface::ios;
  return std::nullopt;
}

namespace {

// A client without one of its ways out would fail only when that way is first taken.
template <class Part>
std::shared_ptr<Part> required(std::shared_ptr<Part> part, const char* what) {
  if (!part) throw std::invalid_argument(std::string("An Orvale client needs ") + what + ", and none was given.");
  return part;
}

}  // namespace

OrvaleClientCore::OrvaleClientCore(std::string baseURL, std::shared_ptr<HTTPTransport> transport,
                                   std::shared_ptr<StreamingTransport> streamingTransport,
                                   std::shared_ptr<FileUploader> fileUploader, OrvaleClientSurface surface,
                                   TokenProvider tokenProvider)
    : baseURL_(std::move(baseURL)),
      transport_(required(std::move(transport), "an HTTP transport")),
      tokenProvider_(std::move(tokenProvider)),
      surface_(surface),
      streamingTransport_(required(std::move(streamingTransport), "a streaming transport")),
      fileUploader_(required(std::move(fileUploader), "a file uploader")) {}

void OrvaleClientCore::setProject(std::optional<std::string> projectId) {
  std::lock_guard lock(mutex_);
  // An empty id counts as no project, so an empty X-Orvale-Project header is never sent.
  if (projectId && projectId->empty()) projectId.reset();
  projectId_ = std::move(projectId);
}

std::optional<std::string> OrvaleClientCore::currentProjectId() const {
  std::lock_guard lock(mutex_);
  return projectId_;
}

HTTPRequest OrvaleClientCore::request(std::string_view method, std::string_view path, RequestOptions options) const {
  HTTPRequest request;
  request.url = joinURL(baseURL_, path, options.query);
  request.method = std::string(method);
  request.timeout = options.timeout;

  request.headers.set("X-Orvale-Client", std::string(toRaw(surface_)));
  // currentProjectId returns a copy taken under the lock, so the header comes from one snapshot
  // even if setProject runs meanwhile.
  if (auto project = currentProjectId()) {
    requireSafeHeaderValue("X-Orvale-Project", *project);
    request.headers.set("X-Orvale-Project", std::move(*project));
  }
  if (options.body) {
    request.headers.set("Content-Type", "application/json");
    request.body = std::move(options.body);
  }
  if (options.authed) {
    // Asked last, and without holding the lock: the provider may wait for the page.
    auto token = tokenProvider_ ? tokenProvider_() : std::nullopt;
    // No provider at all, or a provider returning nullopt, fails with notSignedIn before anything
    // is sent.
    if (!token) throw OrvaleAPIError::notSignedIn();
    requireSafeHeaderValue("Authorization", *token);
    request.headers.set("Authorization", "Bearer " + *token);
  }
  return request;
}

void judgeStatus(const HTTPResponse& response, std::string_view body) {
  const int status = response.status;
  // Any 2xx passes; a 401 is thrown before the body is looked at, so its text is never carried.
  if (status >= 200 && status <= 299) return;
  if (status == 401) throw OrvaleAPIError::unauthorized();
  // A body that is not valid UTF-8 becomes empty text rather than being passed into the error.
  std::string text = base::isValidUTF8(body) ? std::string(body) : std::string();
  if (status == 429)
    throw OrvaleAPIError::rateLimited(retryAfterSeconds(response.headers.get("Retry-After")), std::move(text));
  throw OrvaleAPIError::http(status, std::move(text));
}

HTTPReply OrvaleClientCore::rawResponse(const HTTPRequest& request) const {
  // The send runs inside mappingNonHTTP with notHTTPError as the error to map to; a status of 0,
  // meaning no HTTP status was read, gets that same error before judgeStatus sees it.
  HTTPReply reply = detail::mappingNonHTTP([&] { return transport_->send(request, {}); }, detail::notHTTPError);
  if (reply.response.status == 0) throw detail::notHTTPError();
  judgeStatus(reply.response, reply.body);
  return reply;
}

}  // namespace orvale::api
