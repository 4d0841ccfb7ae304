#pragma once

// What every upload to a signed storage URL shares: which URLs are followed at all, and how a
// storage host's refusal reads.

#include <string>
#include <string_view>

#include "orvale/api/http.hpp"

namespace orvale::api::detail {

// A signed URL carries its credential in the query, so it is only followed over https (plain
// http only towards this machine, where tests run their storage). Anything else, and text that
// is no URL, throws OrvaleAPIError::transport("bad upload URL") before anything is sent.
void requireSignedUploadURL(std::string_view url);

// The one header a signed upload carries. Throws InvalidRequestError for a content type that
// could start another header, whatever transport is to send it.
HTTPHeaders signedUploadHeaders(const std::string& contentType);

// The detail of a storage host's refusal: the reply body when it is UTF-8, else empty.
std::string storageDetail(std::string_view body);

}  // namespace orvale::api::detail
