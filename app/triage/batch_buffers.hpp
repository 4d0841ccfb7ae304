#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <stop_token>
#include <vector>

namespace orvale::app {

// The memory that holds one batch of exported photographs, one buffer per place in the batch,
// kept for the whole run. A place is taken for an export and given back as soon as its bytes are
// no longer needed (its upload has copied them, or none will be made), so the next batch's
// exports fill it while this batch's uploads go on, and never more than one batch of photographs
// is held. Thread-safe.
class BatchBuffers {
 public:
  explicit BatchBuffers(std::size_t places);

  // The buffer of `place`, once it is free (capacity kept, contents unspecified). Throws
  // api::NetworkError (cancelled) when `stop` is requested first.
  std::vector<std::uint8_t> take(std::size_t place, std::stop_token stop);
  // Frees `place`; `bytes` may be empty when the buffer was lost to a failed export.
  void giveBack(std::size_t place, std::vector<std::uint8_t> bytes);
  // How many calls of take() wait for their place now: a stop or a release meant for a waiting
  // export can be shown to reach one.
  std::size_t waiting();

 private:
  std::mutex mutex_;
  std::condition_variable_any freed_;
  std::vector<std::vector<std::uint8_t>> buffers_;
  std::vector<bool> taken_;
  std::size_t waiting_ = 0;
};

}  // namespace orvale::app
