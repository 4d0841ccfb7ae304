/*
 * A streaming transport for tests that plays back queued scripts, one per stream call in first-in,
 * first-out order, and records each request. A script either fails on open or yields a status,
 * headers and a body. The body returns the script's chunks, then waits until stopped, rethrows a
 * failure, or ends. Shared counters count chunks read and bodies destroyed, so a test can check
 * that a body was released.
 */
#include "orvale/testing/scripted_streaming_transport.hpp"

#include <condition_variable>
#include <stdexcept>

#include "orvale/api/errors.hpp"

namespace orvale::testkit {

namespace {

class ScriptedBody : public api::ByteStream {
 public:
  ScriptedBody(ScriptedStreamingTransport::Script script, std::stop_token stop,
               std::shared_ptr<ScriptedStreamingTransport::Counters> counters)
      : script_(std::move(script)), stop_(std::move(stop)), counters_(std::move(counters)) {}
  ~ScriptedBody() override { ++counters_->released; }

  // A stop request is checked first on each call, so cancellation wins even when chunks remain.
  // After that come the chunks, then holding open, then the failure, then end of stream.
  std::optional<std::string> next() override {
    if (stop_.stop_requested()) throw api::NetworkError(api::NetworkErrorCode::cancelled);
    if (index_ < script_.chunks.size()) {
      ++counters_->chunksRead;
      return script_.chunks[index_++];
    }
    if (script_.holdOpen) {
      std::mutex mutex;
      std::condition_variable_any never;
      std::unique_lock lock(mutex);
      // Waits on a local condition variable that nothing notifies, with a predicate that is never
      // true, so only the stop token wakes it; it then reports cancellation.
      never.wait(lock, stop_, [] { return false; });
      throw api::NetworkError(api::NetworkErrorCode::cancelled);
    }
    if (script_.failure) std::rethrow_exception(script_.failure);
    return std::nullopt;
  }

 private:
  ScriptedStreamingTransport::Script script_;
  std::stop_token stop_;
  std::shared_ptr<ScriptedStreamingTransport::Counters> counters_;
  std::size_t index_ = 0;
};

}  // namespace

void ScriptedStreamingTransport::enqueue(Script script) {
  std::lock_guard lock(mutex_);
  scripts_.push_back(std::move(script));
}

// The request is recorded even when no script is left, which throws logic_error. An open failure
// is rethrown before any body exists, so no release is counted for it.
api::StreamingReply ScriptedStreamingTransport::stream(const api::HTTPRequest& request, std::stop_token stop) {
  Script script;
  {
    std::lock_guard lock(mutex_);
    requests_.push_back(request);
    if (scripts_.empty()) throw std::logic_error("ScriptedStreamingTransport: no script left");
    script = std::move(scripts_.front());
    scripts_.pop_front();
  }
  if (script.openFailure) std::rethrow_exception(script.openFailure);
  api::HTTPResponse response{script.status, script.headers};
  return {std::make_unique<ScriptedBody>(std::move(script), std::move(stop), counters_), std::move(response)};
}

std::vector<api::HTTPRequest> ScriptedStreamingTransport::requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

}  // namespace orvale::testkit
