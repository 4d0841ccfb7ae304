/*
 * Each job gets its own new thread, which pushes its index and any exception into a shared deque
 * and signals. The calling thread pops one end at a time, handles it, then calls addNext, so at
 * most width jobs run. groupStop merges the caller's stop with the group's own stop on failure or
 * exit.
 */
#include "triage/bounded_group.hpp"

#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "orvale/api/errors.hpp"

namespace orvale::app {

void runBoundedGroup(std::size_t count, std::size_t width, std::stop_token stop,
                     const std::function<void(std::size_t, std::stop_token)>& job,
                     const std::function<void(std::size_t)>& finished) {
  std::stop_source groupStop;
  // Forwards the caller's stop into the group's token.
  std::stop_callback forward(stop, [&] { groupStop.request_stop(); });

  std::mutex mutex;
  std::condition_variable ended;
  std::deque<std::pair<std::size_t, std::exception_ptr>> ends;
  std::vector<std::thread> workers;
  std::size_t next = 0;
  std::size_t inFlight = 0;
  std::exception_ptr failure;

  auto addNext = [&] {
    // Once a failure is recorded or a stop arrives, no job is added and the loop only drains those
    // in flight.
    if (failure || groupStop.stop_requested() || next >= count) return;
    const std::size_t index = next++;
    ++inFlight;
    workers.emplace_back([&, index, token = groupStop.get_token()] {
      std::exception_ptr error;
      try {
        job(index, token);
      } catch (...) {
        error = std::current_exception();
      }
      std::lock_guard lock(mutex);
      ends.emplace_back(index, error);
      ended.notify_one();
    });
  };

  // Whatever happens on this thread, the workers are stopped and joined before the locals go.
  struct Joiner {
    std::stop_source& source;
    std::vector<std::thread>& threads;
    // Also runs when finished() throws, so workers are stopped and joined before the locals they
    // reference go away.
    ~Joiner() {
      source.request_stop();
      for (auto& thread : threads)
        if (thread.joinable()) thread.join();
    }
  } joiner{groupStop, workers};

  workers.reserve(count);
  for (std::size_t i = 0; i < width; ++i) addNext();
  while (inFlight > 0) {
    std::pair<std::size_t, std::exception_ptr> end;
    {
      std::unique_lock lock(mutex);
      ended.wait(lock, [&] { return !ends.empty(); });
      end = ends.front();
      ends.pop_front();
    }
    --inFlight;
    if (end.second) {
      if (!failure) failure = end.second;
    } else {
      finished(end.first);
    }
    addNext();
  }
  if (failure) std::rethrow_exception(failure);
  // Example: count 5, width 2, stop after three jobs started: next is 3, so this throws.
  if (next < count) throw api::NetworkError(api::NetworkErrorCode::cancelled, "stopped before every upload started");
}

}  // namespace orvale::app
