#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "orvale/api/errors.hpp"
#include "orvale/api/file_uploader.hpp"
#include "orvale/api/http.hpp"
#include "orvale/api/json_coding_fwd.hpp"
#include "orvale/api/transport.hpp"
#include "orvale/api/url.hpp"

namespace orvale::api {

// Which application calls the service; sent as the X-Orvale-Client header.
enum class OrvaleClientSurface { macos, ios };
std::string_view toRaw(OrvaleClientSurface surface);
template <>
std::optional<OrvaleClientSurface> fromRaw<OrvaleClientSurface>(std::string_view raw);

// Supplies the user's access token; none when nobody is signed in. Called from the thread
// that makes a request, which may be any thread but the GTK main thread (it may wait).
using TokenProvider = std::function<std::optional<std::string>()>;

struct RequestOptions {
  QueryItems query{};
  // The body, already encoded as JSON.
  std::optional<std::string> body{};
  // Every request but the import-limits request carries the user's token.
  bool authed = true;
  // Idle time-out in seconds; 60 unless an endpoint states another.
  double timeout = 60;
};

// The part of the client every endpoint area stands on: the request recipe, the runners and the
// three ways out (HTTP transport, streaming transport, file uploader).
// Thread-safe: several requests of one client may be in flight at once.
class OrvaleClientCore {
 public:
  // Throws std::invalid_argument when a transport or the uploader is missing.
  OrvaleClientCore(std::string baseURL, std::shared_ptr<HTTPTransport> transport,
                   std::shared_ptr<StreamingTransport> streamingTransport, std::shared_ptr<FileUploader> fileUploader,
                   OrvaleClientSurface surface, TokenProvider tokenProvider);

  // None or the empty string clears the project; takes effect for requests built afterwards.
  void setProject(std::optional<std::string> projectId);
  std::optional<std::string> currentProjectId() const;

  // The request recipe: URL, X-Orvale-Client, X-Orvale-Project, Content-Type, Authorization.
  // Throws OrvaleAPIError::notSignedIn when the provider has no token (nothing is sent), the
  // provider's own error when it fails, InvalidRequestError for unusable header values.
  HTTPRequest request(std::string_view method, std::string_view path, RequestOptions options = {}) const;

  // Sends and judges the status: 2xx returns, 401 unauthorized, 429 rateLimited, else http. A
  // reply that is not HTTP is OrvaleAPIError::transport("non-HTTP response"); other networking
  // failures pass unchanged as NetworkError.
  HTTPReply rawResponse(const HTTPRequest& request) const;

  // Sends and judges the status; the body is dropped. The typed runner, which also decodes the
  // body, is private to the library (orvale/api/typed_runner.hpp): endpoint methods use it.
  void runIgnoringBody(const HTTPRequest& request) const { rawResponse(request); }

  const std::string& baseURL() const { return baseURL_; }
  OrvaleClientSurface surface() const { return surface_; }
  HTTPTransport& transport() const { return *transport_; }
  StreamingTransport& streamingTransport() const { return *streamingTransport_; }
  FileUploader& fileUploader() const { return *fileUploader_; }
  const TokenProvider& tokenProvider() const { return tokenProvider_; }

 private:
  std::string baseURL_;
  std::shared_ptr<HTTPTransport> transport_;
  TokenProvider tokenProvider_;
  OrvaleClientSurface surface_;
  mutable std::mutex mutex_;
  std::optional<std::string> projectId_;
  std::shared_ptr<StreamingTransport> streamingTransport_;
  std::shared_ptr<FileUploader> fileUploader_;
};

// Judges a status the way the runners do: returns for 2xx, throws OrvaleAPIError otherwise.
void judgeStatus(const HTTPResponse& response, std::string_view body);

}  // namespace orvale::api
