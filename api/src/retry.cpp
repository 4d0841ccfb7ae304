#include "orvale/api/retry.hpp"

#include "orvale/base/boot_clock.hpp"

namespace orvale::api {

namespace {

bool isTransientCode(NetworkErrorCode code) {
  using N = NetworkErrorCode;
  switch (code) {
    case N::notConnectedToInternet:
    case N::networkConnectionLost:
    case N::timedOut:
    case N::cannotConnectToHost:
    case N::cannotFindHost:
    case N::dnsLookupFailed:
    case N::resourceUnavailable:
    case N::internationalRoamingOff: return true;
    default: return false;
  }
}

}  // namespace

void sleepCancellably(RetryDelay duration, std::stop_token stop) {
  // Waits are cut into slices a nanosecond count can always represent, so a huge (but finite)
  // delay waits long instead of overflowing into no wait at all.
  constexpr RetryDelay kSlice = std::chrono::hours(24);
  RetryDelay left = duration;
  while (true) {
    if (stop.stop_requested()) throw NetworkError(NetworkErrorCode::cancelled);
    if (!(left > RetryDelay::zero())) return;
    RetryDelay slice = left < kSlice ? left : kSlice;
    // The boot clock keeps counting while the computer sleeps: a wait that a suspend outlasted
    // is over at the resume.
    if (!base::waitOnBootClock(std::chrono::ceil<std::chrono::nanoseconds>(slice), stop)) continue;
    left -= slice;
  }
}

bool isTransientFailure(const std::exception& error) {
  if (auto* api = dynamic_cast<const OrvaleAPIError*>(&error)) return api->isTransient();
  if (auto* network = dynamic_cast<const NetworkError*>(&error)) return isTransientCode(network->code());
  return false;
}

bool isTransientFailure(const std::exception_ptr& error) {
  if (!error) return false;
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    return isTransientFailure(e);
  } catch (...) {
    return false;
  }
}

}  // namespace orvale::api
