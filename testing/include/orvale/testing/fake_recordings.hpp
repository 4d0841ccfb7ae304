#pragma once

#include <memory>
#include <string>

#include "orvale/testing/fake_service.hpp"

namespace orvale::testkit {

// Recordings of library attachments spoken by a FakeService: a stream address per attachment,
// a transcription job that a request queues and that finishes after `readsToFinish` reads of the
// transcript (each read moves it on: queued, claimed, then done with two segments), and saved
// transcripts that raise the version. Connection ids are accepted and ignored.
class FakeRecordings {
 public:
  explicit FakeRecordings(FakeService& service, int readsToFinish = 2);
  ~FakeRecordings();
  FakeRecordings(const FakeRecordings&) = delete;
  FakeRecordings& operator=(const FakeRecordings&) = delete;

  struct State;

 private:
  std::shared_ptr<State> state_;
};

}  // namespace orvale::testkit
