#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "orvale/testing/fake_service.hpp"

namespace orvale::testkit {

// In-memory transcriptions spoken by a FakeService: the state, saves checked against the stored
// version (409 on a stale one), page segmentation, snapshots taken, listed, read and restored,
// and page readings streamed as event streams from scripts. Each connection id, item key and
// source key addresses a transcription of its own; reads take the connection from the query,
// writes from the body. Every change raises the version by one.
class FakeTranscription {
 public:
  // What one reading of a page sends: `frames` (raw event-stream text, each written as one
  // chunk), then, when `keepSending` is set, a comment every 20 ms until the client leaves or
  // the service stops.
  struct Reading {
    std::vector<std::string> frames;
    bool keepSending = false;
  };

  explicit FakeTranscription(FakeService& service);
  ~FakeTranscription();
  FakeTranscription(const FakeTranscription&) = delete;
  FakeTranscription& operator=(const FakeTranscription&) = delete;

  // Queued readings answer the reading requests in turn; without one a reading sends a status,
  // the transcription and "done" with its line count.
  void scriptReading(Reading reading);

  // The stored version; none when nothing is stored for that source.
  std::optional<std::int64_t> version(const std::string& itemKey, const std::string& sourceKey,
                                      const std::string& connectionId = "") const;
  // How many readings ended because the client went away while the service was still sending
  // (its scripted frames or the comments after them).
  int readingsLeftByClient() const;

  struct State;

 private:
  std::shared_ptr<State> state_;
};

}  // namespace orvale::testkit
