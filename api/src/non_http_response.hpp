#pragma once

// An exchange that ended without an HTTP status line. The transports report it as a
// NetworkError, as they report every transfer failure; each client path turns it into the error
// its callers are promised for a reply that is not HTTP.

#include <string>
#include <string_view>

#include "orvale/api/errors.hpp"

namespace orvale::api::detail {

inline constexpr std::string_view kNonHTTPResponse = "non-HTTP response";

inline NetworkError nonHTTPResponse() {
  return NetworkError(NetworkErrorCode::badServerResponse, std::string(kNonHTTPResponse));
}

inline bool isNonHTTPResponse(const NetworkError& error) {
  return error.code() == NetworkErrorCode::badServerResponse && error.technicalDetail() == kNonHTTPResponse;
}

// Runs a transport call; a non-HTTP exchange fails with `clientError()` instead. Every other
// failure passes unchanged.
template <class Exchange, class ClientError>
auto mappingNonHTTP(Exchange&& exchange, ClientError&& clientError) -> decltype(exchange()) {
  try {
    return exchange();
  } catch (const NetworkError& error) {
    if (isNonHTTPResponse(error)) throw clientError();
    throw;
  }
}

}  // namespace orvale::api::detail
