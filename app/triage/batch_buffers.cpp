/*
 * One mutex guards every place's buffer and taken flag; take waits until the flag clears or a stop
 * comes, then moves the buffer out, and giveBack moves it back and wakes the waiters.
 */
#include "triage/batch_buffers.hpp"

#include <utility>

#include "orvale/api/errors.hpp"

namespace orvale::app {

BatchBuffers::BatchBuffers(std::size_t places) : buffers_(places), taken_(places, false) {}

std::vector<std::uint8_t> BatchBuffers::take(std::size_t place, std::stop_token stop) {
  std::unique_lock lock(mutex_);
  ++waiting_;
  const bool freed = freed_.wait(lock, stop, [&] { return !taken_[place]; });
  --waiting_;
  if (!freed) throw api::NetworkError(api::NetworkErrorCode::cancelled, "import stopped");
  taken_[place] = true;
  return std::move(buffers_[place]);
}

void BatchBuffers::giveBack(std::size_t place, std::vector<std::uint8_t> bytes) {
  {
    std::lock_guard lock(mutex_);
    buffers_[place] = std::move(bytes);
    taken_[place] = false;
  }
  // All waiters wake because each may wait for a different place.
  freed_.notify_all();
}

std::size_t BatchBuffers::waiting() {
  std::lock_guard lock(mutex_);
  return waiting_;
}

}  // namespace orvale::app
