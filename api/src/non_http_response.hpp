#pragma once

// How the client's paths report an exchange that was not HTTP: the transports throw
// nonHTTPResponseError() for it, and a test double may also return a reply of status 0.

#include "orvale/api/errors.hpp"

namespace orvale::api::detail {

// The runners', streams' and capture uploads' error for a reply that is not HTTP.
inline OrvaleAPIError notHTTPError() { return OrvaleAPIError::transport("non-HTTP response"); }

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
