#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "orvale/testing/fake_service.hpp"

namespace orvale::testkit {

// The ask assistant spoken by a FakeService: answers streamed as event streams, from scripts or
// by default, proposals that wait for their continuation, and threads with their turns in memory
// (listed, read, deleted, saved as documents). Each connection id has threads of its own (no
// connection id is the connection ""); asks, continuations and saves take it from the body,
// reads and the deletion from the query.
class FakeAsk {
 public:
  // One step of a scripted answer.
  struct AnswerStep {
    enum class Kind { write, pause, dropConnection, wait };
    Kind kind = Kind::write;
    std::string text{};
    std::chrono::milliseconds duration{0};
    std::function<bool(FakeService::StreamSink&)> until{};

    // Writes the text as one chunk; the answer ends when the client has gone.
    static AnswerStep write(std::string text);
    // Sends nothing for a while; the answer ends when the client goes meanwhile.
    static AnswerStep pause(std::chrono::milliseconds duration);
    // Closes the connection in the middle of the body.
    static AnswerStep dropConnection();
    // Runs `until` on the connection's thread (to wait for the test); false ends the answer.
    static AnswerStep wait(std::function<bool(FakeService::StreamSink&)> until);
  };
  struct Answer {
    std::vector<AnswerStep> steps;
  };

  // One event: its "event:" and "data:" lines and the blank line, each ended with `lineEnd`.
  static std::string frame(const std::string& event, const std::string& data, const std::string& lineEnd = "\n");

  // Installs the endpoints on `service`; the handlers share the state, so this object may go
  // before the service does.
  explicit FakeAsk(FakeService& service);
  ~FakeAsk();
  FakeAsk(const FakeAsk&) = delete;
  FakeAsk& operator=(const FakeAsk&) = delete;

  // Queued answers answer the next questions and continuations in turn, touching no thread.
  // Without one, a question is stored as a new turn (of a new thread unless it names one) and
  // answered with a status, two tokens, one passage and a proposal for that turn, then the
  // response closes; the continuation that names the proposal answers with a token and "done"
  // and stores the answer. A continuation naming another proposal is refused with 404.
  void scriptAnswer(Answer answer);

  std::size_t threadCount(const std::string& connectionId = "") const;
  // How many answers ended because the client went away while the service was still sending.
  int answersLeftByClient() const;

  struct State;

 private:
  std::shared_ptr<State> state_;
};

}  // namespace orvale::testkit
