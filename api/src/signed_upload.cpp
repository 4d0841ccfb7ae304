/*
 * Checks signed upload URLs, builds their single header and reads a storage refusal body; each
 * function stands alone.
 */
#include "signed_upload.hpp"

#include "orvale/api/errors.hpp"
#include "orvale/api/url.hpp"
#include "orvale/base/utf8.hpp"

namespace orvale::api::detail {

void requireSignedUploadURL(std::string_view url) {
  auto parts = parseURL(url);
  // A URL fails when it does not parse, has no host, or uses a scheme other than https or loopback
  // http.
  bool usable = parts && !parts->host.empty() &&
                (parts->scheme == "https" || (parts->scheme == "http" && isLoopbackHost(parts->host)));
  if (!usable) throw OrvaleAPIError::transport("bad upload URL");
}

HTTPHeaders signedUploadHeaders(const std::string& contentType) {
  requireSafeHeaderValue("Content-Type", contentType);
  return HTTPHeaders{{"Content-Type", contentType}};
}

// A body that is not UTF-8 gives "" rather than bytes that cannot be shown as text.
std::string storageDetail(std::string_view body) { return base::isValidUTF8(body) ? std::string(body) : std::string(); }

}  // namespace orvale::api::detail
