#pragma once

#include <atomic>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "orvale/api/transport.hpp"

namespace orvale::testkit {

// A StreamingTransport that answers from queued scripts and records every request. The body of
// a script is handed out chunk by chunk; it can end with a failure or stay open until the stop
// token fires. Counters tell tests how much of a body was read and whether it was let go.
class ScriptedStreamingTransport : public api::StreamingTransport {
 public:
  struct Script {
    int status = 200;
    api::HTTPHeaders headers = {};
    std::vector<std::string> chunks = {};
    // Thrown by the body after its chunks, instead of ending normally.
    std::exception_ptr failure = nullptr;
    // After its chunks the body waits until the stop token fires, then fails as cancelled.
    bool holdOpen = false;
    // Thrown by stream() itself; nothing else of the script is used.
    std::exception_ptr openFailure = nullptr;
  };

  void enqueue(Script script);

  api::StreamingReply stream(const api::HTTPRequest& request, std::stop_token stop) override;

  std::vector<api::HTTPRequest> requests() const;
  // Chunks handed out by all bodies so far.
  int chunksRead() const { return counters_->chunksRead.load(); }
  // Bodies destroyed so far.
  int bodiesReleased() const { return counters_->released.load(); }

  struct Counters {
    std::atomic<int> chunksRead{0};
    std::atomic<int> released{0};
  };

 private:
  mutable std::mutex mutex_;
  std::deque<Script> scripts_;
  std::vector<api::HTTPRequest> requests_;
  std::shared_ptr<Counters> counters_ = std::make_shared<Counters>();
};

}  // namespace orvale::testkit
