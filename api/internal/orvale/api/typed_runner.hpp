#pragma once

// The typed runner the endpoint methods end in. It needs the coding kit, so it lives beside it,
// private to the library; callers reach it only through the endpoint methods.

#include <string_view>

#include "orvale/api/client_core.hpp"
#include "orvale/api/errors.hpp"
#include "orvale/api/json_coding.hpp"

namespace orvale::api {

// A reply body decoded into T; failures become OrvaleAPIError::decoding, refusals for size
// OrvaleAPIError::sizeRefusal.
template <class T>
T decodeReply(std::string_view body) {
  try {
    return decodeJSON<T>(body);
  } catch (const SizeRefusalError& e) {
    throw OrvaleAPIError::sizeRefusal(e.what());
  } catch (const DecodingError& e) {
    throw OrvaleAPIError::decoding(e.what());
  }
}

// Sends, judges the status and decodes the body (which must be JSON) into T.
template <class T>
T run(const OrvaleClientCore& client, const HTTPRequest& request) {
  return decodeReply<T>(client.rawResponse(request).body);
}

}  // namespace orvale::api
