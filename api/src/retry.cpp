#include "orvale/api/retry.hpp"

#include <condition_variable>
#include <mutex>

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
  // Waits are cut into slices the steady clock can always represent, so a huge (but finite)
  // delay waits long instead of overflowing into no wait at all.
  constexpr RetryDelay kSlice = std::chrono::hours(24);
  std::mutex mutex;
  std::condition_variable_any wakeUp;
  std::unique_lock lock(mutex);
  RetryDelay left = duration;
  while (true) {
    if (stop.stop_requested()) throw NetworkError(NetworkErrorCode::cancelled);
    if (!(left > RetryDelay::zero())) return;
    RetryDelay slice = left < kSlice ? left : kSlice;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::ceil<std::chrono::nanoseconds>(slice);
    if (wakeUp.wait_until(lock, stop, deadline, [] { return false; })) continue;
    if (stop.stop_requested()) continue;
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
