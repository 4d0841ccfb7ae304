#pragma once

#include <cstddef>
#include <functional>
#include <stop_token>

namespace orvale::app {

// Runs job(0) … job(count - 1) in that order on worker threads, at most `width` at a time, and
// calls finished(i) on the calling thread for each job that returns, in the order they end; a
// new job starts only after an end has been handled. The first job that throws ends the group:
// no further job starts, the others in flight are awaited (and each still ends in finished() or
// its own failure: an upload cut off half way might have arrived all the same, and nobody could
// tell), and the failure is rethrown. A stop request on `stop` reaches the jobs in flight
// through their token; jobs it kept from starting make the call throw api::NetworkError
// (cancelled) unless a job's own failure came first.
void runBoundedGroup(std::size_t count, std::size_t width, std::stop_token stop,
                     const std::function<void(std::size_t index, std::stop_token stop)>& job,
                     const std::function<void(std::size_t index)>& finished);

}  // namespace orvale::app
