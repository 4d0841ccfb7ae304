/*
 * These tests cover four retry helpers: isTransientFailure sorts exceptions into failures worth
 * retrying and the rest; retryingTransient runs an operation through a fixed list of delays;
 * retryingRateLimit backs off while an operation keeps failing with rateLimited; sleepCancellably
 * does the real waiting. Each retry helper takes its wait as a RetrySleep argument. FakeSleep
 * therefore records delays instead of waiting, and can be told to throw at a chosen wait. Only the
 * final test waits for real, and it is cut short by a stop token.
 */
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <thread>

#include "orvale/api/retry.hpp"

namespace orvale::api {
namespace {

using N = NetworkErrorCode;

// Records the waits instead of waiting; can be told to fail at a given wait.
struct FakeSleep {
  std::vector<double> waits;
  // The wait index at which to throw. With -1 it never matches, so by default every wait is
  // recorded. With 2 the third wait throws, before it is recorded.
  int failAt = -1;
  RetrySleep function() {
    return [this](RetryDelay delay, std::stop_token) {
      // This throws the same cancelled NetworkError that a stopped sleepCancellably gives, so a
      // failing wait looks like a cancellation to the helper.
      if (static_cast<int>(waits.size()) == failAt) throw NetworkError(N::cancelled, "sleep failed");
      waits.push_back(delay.count());
    };
  }
};

TEST(TransientFailure, ClassifiesServiceAndNetworkFailures) {
  struct Case {
    std::exception_ptr error;
    bool transient;
  };
  auto api = [](OrvaleAPIError e) { return std::make_exception_ptr(e); };
  auto net = [](N code) { return std::make_exception_ptr(NetworkError(code)); };
  // 5xx statuses and non-HTTP transport failures are transient, as are connection-level network
  // codes. 4xx statuses (499 included), rate limits, decoding, sign-in failures, cancellation, bad
  // URLs, TLS failures and bad server responses are not. Nor are exceptions from outside the
  // library, even one of type int.
  const Case cases[] = {
      {api(OrvaleAPIError::http(500, "")), true},
      {api(OrvaleAPIError::http(503, "")), true},
      {api(OrvaleAPIError::http(499, "")), false},
      {api(OrvaleAPIError::http(404, "")), false},
      {api(OrvaleAPIError::transport("non-HTTP response")), true},
      {api(OrvaleAPIError::rateLimited(5, "")), false},
      {api(OrvaleAPIError::decoding("x")), false},
      {api(OrvaleAPIError::notSignedIn()), false},
      {api(OrvaleAPIError::unauthorized()), false},
      {net(N::notConnectedToInternet), true},
      {net(N::networkConnectionLost), true},
      {net(N::timedOut), true},
      {net(N::cannotConnectToHost), true},
      {net(N::cannotFindHost), true},
      {net(N::dnsLookupFailed), true},
      {net(N::resourceUnavailable), true},
      {net(N::internationalRoamingOff), true},
      {net(N::cancelled), false},
      {net(N::badURL), false},
      {net(N::secureConnectionFailed), false},
      {net(N::badServerResponse), false},
      {std::make_exception_ptr(std::runtime_error("other")), false},
      {std::make_exception_ptr(42), false},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i)
    EXPECT_EQ(isTransientFailure(cases[i].error), cases[i].transient) << "case " << i;
}

// The six delays give seven runs with waits 2, 4, 8, 16, 32 and 60. The error that escapes is the
// last one ("run 7"), not the first.
TEST(RetryingTransient, WaitsTheGrowingDelaysThenGivesUpWithTheLastError) {
  FakeSleep sleep;
  int runs = 0;
  try {
    retryingTransient(
        transientRetryDelays,
        [&]() -> int {
          ++runs;
          throw NetworkError(N::networkConnectionLost, "run " + std::to_string(runs));
        },
        {}, sleep.function());
    FAIL() << "expected the last failure";
  } catch (const NetworkError& e) {
    EXPECT_EQ(e.code(), N::networkConnectionLost);
    EXPECT_EQ(e.technicalDetail(), "run 7");
  }
  EXPECT_EQ(runs, 7);
  EXPECT_EQ(sleep.waits, (std::vector<double>{2, 4, 8, 16, 32, 60}));
}

// Two 503 failures are followed by a success, so there are exactly two waits (2 and 4). No wait
// happens after the success.
TEST(RetryingTransient, ReturnsTheResultAfterPassingFailures) {
  FakeSleep sleep;
  int runs = 0;
  std::string result = retryingTransient(
      transientRetryDelays,
      [&] {
        if (++runs <= 2) throw OrvaleAPIError::http(503, "");
        return std::string("ok");
      },
      {}, sleep.function());
  EXPECT_EQ(result, "ok");
  EXPECT_EQ(sleep.waits, (std::vector<double>{2, 4}));
}

TEST(RetryingTransient, EndsAtOnceOnFailuresThatDoNotPass) {
  const std::exception_ptr errors[] = {
      std::make_exception_ptr(OrvaleAPIError::http(404, "")),
      std::make_exception_ptr(OrvaleAPIError::decoding("bad")),
      std::make_exception_ptr(OrvaleAPIError::unauthorized()),
      std::make_exception_ptr(OrvaleAPIError::rateLimited(3, "")),
      std::make_exception_ptr(NetworkError(N::cancelled)),
  };
  for (const auto& error : errors) {
    FakeSleep sleep;
    int runs = 0;
    try {
      retryingTransient(
          transientRetryDelays,
          [&] {
            ++runs;
            std::rethrow_exception(error);
          },
          {}, sleep.function());
      ADD_FAILURE() << "no failure";
    } catch (...) {
      // The very error the operation threw, neither copied nor wrapped.
      EXPECT_EQ(std::current_exception(), error);
    }
    // A failure that is not transient ends the helper after one run, with no wait at all.
    EXPECT_EQ(runs, 1);
    EXPECT_TRUE(sleep.waits.empty());
  }
}

TEST(RetryingTransient, NoDelaysMeansOneRunAndAFailingWaitEndsWithTheWaitsError) {
  FakeSleep sleep;
  int runs = 0;
  auto lost = [&] {
    ++runs;
    throw NetworkError(N::timedOut);
  };
  // An empty delay list means the single run's failure passes straight out, with no wait.
  EXPECT_THROW(retryingTransient(std::span<const RetryDelay>(), lost, {}, sleep.function()), NetworkError);
  EXPECT_EQ(runs, 1);

  runs = 0;
  // Trace: run 1 fails, wait 2, run 2 fails, wait 4, run 3 fails. The third wait then throws, so
  // there are 3 runs, and the sleep's cancelled error replaces the operation's timedOut.
  sleep.failAt = 2;
  try {
    retryingTransient(transientRetryDelays, lost, {}, sleep.function());
    FAIL();
  } catch (const NetworkError& e) {
    EXPECT_EQ(e.code(), N::cancelled);  // the operation's time-out is dropped
  }
  EXPECT_EQ(runs, 3);
}

// Fails with rateLimited(retryAfter[i]) on run i, then succeeds (or keeps failing with the last).
struct RateLimitedService {
  std::vector<double> retryAfters;
  int successAt;
  int runs = 0;
  int operator()() {
    int run = runs++;
    if (run == successAt) return run;
    // The run index is clamped to the last entry, so later runs repeat the last Retry-After.
    // retryAfters must hold at least one entry.
    double retryAfter = retryAfters[std::min<std::size_t>(run, retryAfters.size() - 1)];
    throw OrvaleAPIError::rateLimited(retryAfter, "");
  }
};

TEST(RetryingRateLimit, DoublesItsDelayUpToTheMaximumAndHonoursRetryAfter) {
  struct Case {
    double initial, maximum;
    std::vector<double> retryAfters;
    int successAt;
    std::vector<double> waits;
  };
  // Every row follows one rule. The first wait is max(initial, Retry-After); each later wait is
  // max(min(2 × previous wait, maximum), Retry-After). In row 4 the first wait is 2, then min(4,
  // 0.5) = 0.5 is raised to the Retry-After of 1. The initial delay is never capped. In row 5, 45
  // is waited in full, then min(90, 10) = 10 follows.
  const Case cases[] = {
      {2, 900, {1}, 11, {2, 4, 8, 16, 32, 64, 128, 256, 512, 900, 900}},
      {2, 900, {30, 1}, 3, {30, 60, 120}},
      {0, 900, {1}, 3, {1, 2, 4}},
      {2, 0.5, {1}, 3, {2, 1, 1}},
      {2, 10, {1, 1, 45, 1}, 5, {2, 4, 45, 10, 10}},  // a Retry-After above the maximum is waited in full
  };
  for (const auto& c : cases) {
    FakeSleep sleep;
    RateLimitedService service{c.retryAfters, c.successAt};
    EXPECT_EQ(retryingRateLimit(c.initial, c.maximum, std::ref(service), {}, sleep.function()), c.successAt);
    EXPECT_EQ(sleep.waits, c.waits) << "initial " << c.initial << " maximum " << c.maximum;
  }
}

// Only rateLimited is retried here. A 500, transient to retryingTransient, ends the loop on run 3
// after waits 2 and 4.
TEST(RetryingRateLimit, EndsWithOtherFailuresAndFailingWaits) {
  FakeSleep sleep;
  int runs = 0;
  EXPECT_THROW(retryingRateLimit(
                   2, 900,
                   [&]() -> int {
                     if (++runs < 3) throw OrvaleAPIError::rateLimited(1, "");
                     throw OrvaleAPIError::http(500, "");
                   },
                   {}, sleep.function()),
               OrvaleAPIError);
  EXPECT_EQ(runs, 3);
  EXPECT_EQ(sleep.waits, (std::vector<double>{2, 4}));

  FakeSleep failing;
  // Run 1 fails and wait 2 is recorded; run 2 fails and the second wait throws. That gives two
  // runs, and the NetworkError escapes.
  failing.failAt = 1;
  RateLimitedService service{{1}, 100};
  EXPECT_THROW(retryingRateLimit(2, 900, std::ref(service), {}, failing.function()), NetworkError);
  EXPECT_EQ(service.runs, 2);
}

// An infinite or NaN Retry-After must still give finite waits no larger than the 900 maximum.
// Success on run 2 means exactly two waits.
TEST(RetryingRateLimit, NonFiniteRetryAfterNeverMeansAnEndlessWait) {
  const double values[] = {std::numeric_limits<double>::infinity(), std::numeric_limits<double>::quiet_NaN()};
  for (double retryAfter : values) {
    FakeSleep sleep;
    RateLimitedService service{{retryAfter}, 2};
    retryingRateLimit(2, 900, std::ref(service), {}, sleep.function());
    ASSERT_EQ(sleep.waits.size(), 2u);
    for (double wait : sleep.waits) EXPECT_TRUE(std::isfinite(wait) && wait <= 900) << wait;
  }
}

TEST(SleepCancellably, AStopEndsTheWaitAtOnce) {
  std::stop_source stopped;
  stopped.request_stop();
  // A token stopped before the wait begins throws at once; the 60 is never waited.
  EXPECT_THROW(sleepCancellably(RetryDelay(60), stopped.get_token()), NetworkError);

  // A stop during a wait inside a helper: the helper returns with the cancellation. The stop
  // comes once the wait has begun, and the wait is longer than any test may take, so only the
  // stop can end it before a second run.
  std::stop_source source;
  std::atomic<bool> waiting = false;
  // The jthread passes its own stop token and asks it to stop when destroyed. If the test leaves
  // before `waiting` is set, the loop still exits and the join cannot hang.
  std::jthread stopper([&](std::stop_token done) {
    while (!waiting && !done.stop_requested()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    source.request_stop();
  });
  const std::array<RetryDelay, 1> longerThanAnyTest{RetryDelay(600)};
  int runs = 0;
  try {
    retryingTransient(
        longerThanAnyTest,
        [&] {
          ++runs;
          throw OrvaleAPIError::http(502, "");
        },
        source.get_token(),
        [&](RetryDelay duration, std::stop_token stop) {
          waiting = true;
          sleepCancellably(duration, stop);
        });
    FAIL();
  } catch (const NetworkError& e) {
    EXPECT_EQ(e.code(), N::cancelled);
  }
  // The stop ended the 600 wait, so no second run took place.
  EXPECT_EQ(runs, 1);
  // A default stop_token can never be stopped, so only the duration ends this wait.
  sleepCancellably(RetryDelay(0.001), {});  // an uncancelled short wait just returns
}

}  // namespace
}  // namespace orvale::api
