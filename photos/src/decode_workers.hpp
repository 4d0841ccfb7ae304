#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <thread>
#include <type_traits>
#include <vector>

namespace orvale::photos {

// A fixed set of threads that run decodes for callers who wait for them. Decoding on a few
// long-lived threads, rather than on whichever thread asked, keeps the decoders' scratch memory
// in a few places that are reused, instead of one per asking thread.
class DecodeWorkers {
 public:
  explicit DecodeWorkers(int count);
  ~DecodeWorkers();
  DecodeWorkers(const DecodeWorkers&) = delete;
  DecodeWorkers& operator=(const DecodeWorkers&) = delete;

  // Runs work on a worker and returns its result (or rethrows its exception) once it is done.
  template <typename Work>
  std::invoke_result_t<Work> run(Work&& work) {
    auto task = std::make_shared<std::packaged_task<std::invoke_result_t<Work>()>>(std::forward<Work>(work));
    auto result = task->get_future();
    post([task] { (*task)(); });
    return result.get();
  }

  // Queues job for a worker without waiting for it. Jobs still queued when the workers go are
  // dropped.
  void post(std::function<void()> job);

 private:
  void serve(std::stop_token stop);

  std::mutex mutex_;
  std::condition_variable_any ready_;
  std::deque<std::function<void()>> jobs_;
  std::vector<std::jthread> threads_;
};

}  // namespace orvale::photos
