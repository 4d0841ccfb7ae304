#pragma once

// Helpers that run an operation again: after failures that are likely to pass (server errors,
// lost connections, time-outs), and for as long as the service asks the client to slow down.
// The operation runs on the calling thread; waits go through an injectable sleep so callers can
// replace it, and end at once when the caller's stop token fires.

#include <array>
#include <chrono>
#include <cmath>
#include <exception>
#include <functional>
#include <span>
#include <stop_token>

#include "orvale/api/errors.hpp"

namespace orvale::api {

using RetryDelay = std::chrono::duration<double>;

// Waits the duration; throws when the wait is cancelled through the token.
using RetrySleep = std::function<void(RetryDelay, std::stop_token)>;

// The default sleep: waits on the boot clock, which keeps running while the computer sleeps,
// and throws NetworkError (cancelled) as soon as a stop is requested, also when one was
// requested before the call.
void sleepCancellably(RetryDelay duration, std::stop_token stop);

// The waits between runs of retryingTransient: at most seven runs in all.
inline constexpr std::array<RetryDelay, 6> transientRetryDelays = {RetryDelay(2),  RetryDelay(4),  RetryDelay(8),
                                                                   RetryDelay(16), RetryDelay(32), RetryDelay(60)};

// OrvaleAPIError: its isTransient(). NetworkError: lost or missing connection, time-out,
// unknown host, unavailable resource. Anything else, a cancellation included: false.
bool isTransientFailure(const std::exception& error);
bool isTransientFailure(const std::exception_ptr& error);

// Runs `operation` (no arguments) and again after each transient failure, waiting delays[i]
// before run i + 2. A failure that is not transient, or the one after the last delay, reaches
// the caller unchanged; a failing wait (cancellation) ends the helper with the wait's error.
template <class Operation>
auto retryingTransient(std::span<const RetryDelay> delays, Operation&& operation, std::stop_token stop = {},
                       const RetrySleep& sleep = sleepCancellably) -> decltype(operation()) {
  for (std::size_t attempt = 0;; ++attempt) {
    try {
      return operation();
    } catch (...) {
      if (attempt == delays.size() || !isTransientFailure(std::current_exception())) throw;
    }
    sleep(delays[attempt], stop);
  }
}

namespace detail {
// The service's delay as a number the helper can wait: a value that is not finite is treated
// as an unreadable Retry-After, so it never turns into an endless wait.
inline double usableRetryAfter(double retryAfter) { return std::isfinite(retryAfter) ? retryAfter : 60.0; }
}  // namespace detail

// Runs `operation` again for as long as it fails with OrvaleAPIError::rateLimited, without a
// limit on the number of runs. Each wait is the largest of the helper's delay, the service's
// Retry-After and 1 second; the helper's delay starts at max(initialDelay, 1) and doubles (from
// at least the last Retry-After) up to max(maximumDelay, 1). A Retry-After above the maximum is
// still waited in full. Any other failure, or a failing wait, ends the helper with that error.
template <class Operation>
auto retryingRateLimit(double initialDelay, double maximumDelay, Operation&& operation, std::stop_token stop = {},
                       const RetrySleep& sleep = sleepCancellably) -> decltype(operation()) {
  const double ceiling = std::fmax(maximumDelay, 1.0);
  double delay = std::fmax(initialDelay, 1.0);
  double retryAfter = 0;
  for (bool first = true;; first = false) {
    try {
      return operation();
    } catch (const OrvaleAPIError& error) {
      if (!first) delay = std::fmin(2 * std::fmax(delay, std::fmax(retryAfter, 1.0)), ceiling);
      if (error.kind() != OrvaleAPIError::Case::rateLimited) throw;
      retryAfter = detail::usableRetryAfter(error.retryAfter());
    }
    sleep(RetryDelay(std::fmax(std::fmax(delay, retryAfter), 1.0)), stop);
  }
}

}  // namespace orvale::api
