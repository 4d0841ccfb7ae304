// The ask assistant through libcurl against the loopback fake service: answers arriving as they
// are sent, a proposal and its continuation, the ways an answer ends, and the threads.

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <thread>

#include "orvale/api/client.hpp"
#include "orvale/testing/fake_ask.hpp"
#include "orvale/testing/fake_service.hpp"
#include "stream_probe.hpp"

namespace orvale::api {
namespace {

using namespace std::chrono_literals;
using testkit::FakeAsk;
using testkit::FakeService;
using Step = FakeAsk::AnswerStep;

// Drives the ask assistant over real HTTP against FakeAsk. AskLoopback holds the service, the ask
// fake and a client with a fixed token. The tests script frames, waits and drops on the service
// side, then read AskEventStream::next until it returns nullopt. The tests cover: each event
// arriving before the next is sent; continuing a proposal and the thread it leaves; error and done
// frames that do not end an answer; line-ending variants; a dropped connection; a 401 when the
// stream is opened; and closing the connection when the stream is destroyed.
struct AskLoopback {
  FakeService service;
  FakeAsk ask{service};
  OrvaleClient client{service.baseURL(), OrvaleClientSurface::macos, [] { return std::optional<std::string>("tok"); }};

  // drain returns only once next() gives nullopt, so it needs an answer that ends.
  static std::vector<AskStreamEvent> drain(AskEventStream& stream) {
    std::vector<AskStreamEvent> events;
    while (auto event = stream.next()) events.push_back(std::move(*event));
    return events;
  }
};

// These are the passage and proposal JSON that the scripted sources and proposal frames carry.
const std::string kLoopbackPassage =
    R"({"n":1,"itemKey":"K1","title":"Register","creators":"Doe","year":"1601","itemType":"manuscript",)"
    R"("locator":"f. 12r","quote":"Item paid"})";
const std::string kLoopbackProposal =
    R"({"id":"p1","source":1,"itemKey":"K1","repository":"Archive","shelfmark":"MS 1",)"
    R"("manifestUrl":"https://iiif.example/ms1/manifest","leaf":"12r","question":"Q","dailyLimit":5})";

TEST(AskOnLoopback, EachEventArrivesBeforeTheServiceSendsTheNext) {
  AskLoopback f;
  std::array<StreamProbe, 4> gates;
  // Each wait step holds the service at one gate until the test opens it. An event read while the
  // gate is still closed shows that it came through before the service sent anything more.
  auto waitAt = [&gates](std::size_t i) {
    return Step::wait([&gates, i](FakeService::StreamSink& sink) { return gates[i].waitAtGate(sink); });
  };
  f.ask.scriptAnswer({{Step::write(FakeAsk::frame("status", R"({"stage":"searching"})")), waitAt(0),
                       Step::write(FakeAsk::frame("token", R"({"t":"The "})")), waitAt(1),
                       Step::write(FakeAsk::frame("sources", R"({"passages":[)" + kLoopbackPassage + "]}")), waitAt(2),
                       Step::write(FakeAsk::frame("proposal", kLoopbackProposal)), waitAt(3)}});
  auto stream = f.client.askStream({.question = "Q"});
  const std::array<std::string, 4> kinds = {"status", "token", "sources", "proposal"};
  // The index of each kind in AskStreamEvent's variant.
  const std::array<std::size_t, 4> indexes = {0, 1, 2, 5};
  for (std::size_t i = 0; i < gates.size(); ++i) {
    SCOPED_TRACE(kinds[i]);
    auto event = stream.next();
    ASSERT_TRUE(event);
    // The indexes follow AskStreamEvent's variant order. A proposal is index 5, not 3.
    EXPECT_EQ(event->value.index(), indexes[i]);
    // The service is still waiting: the event came while its pause had not run out.
    EXPECT_FALSE(gates[i].pauseRanOut());
    // Opening the gate lets the service go on to write the next frame.
    gates[i].open();
  }
  EXPECT_EQ(stream.next(), std::nullopt);
  // The ask request asked for an event stream through its Accept header.
  EXPECT_EQ(f.service.requestsTo("/api/ask").at(0).headers.get("Accept"), "text/event-stream");
}

TEST(AskOnLoopback, AProposalIsContinuedAndTheThreadKept) {
  AskLoopback f;
  // With no scripted answer, the fake answers with five events, starting with a status of
  // "searching" and ending with a proposal.
  auto stream = f.client.askStream({.question = "Who paid?", .connectionId = "c1"});
  auto events = AskLoopback::drain(stream);
  ASSERT_EQ(events.size(), 5u);
  EXPECT_EQ(events[0], AskStreamEvent::status("searching"));
  EXPECT_EQ(events[2], AskStreamEvent::token("to: Who paid?"));
  auto* proposal = std::get_if<AskStreamEvent::Proposal>(&events[4].value);
  ASSERT_TRUE(proposal);
  // The proposal carries the thread and turn ids that continueAsk needs.
  ASSERT_TRUE(proposal->value.threadId && proposal->value.turnId);
  const std::string threadId = *proposal->value.threadId, turnId = *proposal->value.turnId;

  auto rest = f.client.continueAsk(threadId, turnId, proposal->value.id, true, "c1");
  auto continued = AskLoopback::drain(rest);
  ASSERT_EQ(continued.size(), 2u);
  // The continuation yields one token and then a Done event with the same thread id and the usage
  // counts.
  EXPECT_EQ(continued[0], AskStreamEvent::token(" The leaf reads: Item paid."));
  auto* done = std::get_if<AskStreamEvent::Done>(&continued[1].value);
  ASSERT_TRUE(done);
  EXPECT_EQ(done->value.threadId, threadId);
  EXPECT_EQ(done->value.usage.inputTokens, 120);
  // The proposal was answered: continuing it again is refused before a stream exists.
  try {
    f.client.continueAsk(threadId, turnId, proposal->value.id, true, "c1");
    ADD_FAILURE() << "a spent proposal was continued";
  } catch (const OrvaleAPIError& e) {
    // The spent proposal is refused with status 404.
    EXPECT_EQ(e.status(), 404);
  }

  // Threads are kept per connection, so none are listed without "c1" and one is listed with it.
  EXPECT_TRUE(f.client.askThreads().threads.empty());
  auto threads = f.client.askThreads("c1").threads;
  ASSERT_EQ(threads.size(), 1u);
  EXPECT_EQ(threads[0].title, "Who paid?");
  AskThreadDetail thread = f.client.askThread(threadId, "c1");
  ASSERT_EQ(thread.turns.size(), 1u);
  // The stored answer joins the first answer's text and the continuation's text. The turn keeps no
  // proposal once it has been answered.
  EXPECT_EQ(thread.turns[0].answer, "An answer to: Who paid? The leaf reads: Item paid.");
  EXPECT_FALSE(thread.turns[0].proposal);

  AskSaveReply saved = f.client.saveAskTurn(threadId, turnId, {.connectionId = "c1"});
  EXPECT_EQ(saved.title, "Who paid?");
  EXPECT_FALSE(saved.alreadySaved);
  // Saving the same turn again reports alreadySaved, even with a new title.
  EXPECT_TRUE(f.client.saveAskTurn(threadId, turnId, {.title = "Payments", .connectionId = "c1"}).alreadySaved);

  f.client.deleteAskThread(threadId, "c1");
  EXPECT_EQ(f.ask.threadCount("c1"), 0u);
  // Once the thread is deleted, fetching it throws.
  EXPECT_THROW(f.client.askThread(threadId, "c1"), OrvaleAPIError);
}

TEST(AskOnLoopback, ErrorsAndDoneDoNotEndTheAnswer) {
  AskLoopback f;
  // An error frame and a done frame in the middle still yield events, and reading goes on to the
  // final token. The ": keep-alive" comment line yields no event.
  f.ask.scriptAnswer({{Step::write(FakeAsk::frame("error", R"({"message":"Index busy.","degraded":true})")),
                       Step::write(FakeAsk::frame("token", R"({"t":"a"})")), Step::write(FakeAsk::frame("done", "{}")),
                       Step::write(FakeAsk::frame("token", R"({"t":"b"})") + ": keep-alive\n\n")}});
  auto stream = f.client.askStream({.question = "Q"});
  EXPECT_EQ(AskLoopback::drain(stream),
            (std::vector<AskStreamEvent>{AskStreamEvent::error("Index busy.", true), AskStreamEvent::token("a"),
                                         AskStreamEvent::done({}), AskStreamEvent::token("b")}));
}

TEST(AskOnLoopback, ACRLFAnswerGivesTheEventsOfAnLFAnswer) {
  AskLoopback f;
  // Three answers are scripted in turn, one for each line ending. Each askStream call takes the
  // next one, so the LF answer is read first and becomes the expected result.
  for (const char* lineEnd : {"\n", "\r\n", "\r"}) {
    f.ask.scriptAnswer({{Step::write(FakeAsk::frame("status", R"({"stage":"s"})", lineEnd)),
                         Step::write(FakeAsk::frame("sources", R"({"passages":[)" + kLoopbackPassage + "]}", lineEnd)),
                         Step::pause(2ms), Step::write(FakeAsk::frame("done", "{}", lineEnd))}});
  }
  auto lf = f.client.askStream({.question = "Q"});
  const auto expected = AskLoopback::drain(lf);
  ASSERT_EQ(expected.size(), 3u);
  for (const char* name : {"CR LF", "CR"}) {
    SCOPED_TRACE(name);
    auto other = f.client.askStream({.question = "Q"});
    EXPECT_EQ(AskLoopback::drain(other), expected);
  }
}

TEST(AskOnLoopback, ADroppedConnectionEndsTheAnswerWithItsError) {
  AskLoopback f;
  // The second frame is cut off inside its data line before the connection drops. That partial
  // frame yields no event.
  f.ask.scriptAnswer({{Step::write(FakeAsk::frame("token", R"({"t":"a"})") + "event: token\ndata: {\"t\""),
                       Step::pause(5ms), Step::dropConnection()}});
  auto stream = f.client.askStream({.question = "Q"});
  EXPECT_EQ(stream.next(), AskStreamEvent::token("a"));
  // After the first token, the drop comes out of next() as networkConnectionLost. The call after
  // that reports the end.
  EXPECT_EQ(networkCodeOf([&] { stream.next(); }), NetworkErrorCode::networkConnectionLost);
  EXPECT_EQ(stream.next(), std::nullopt);
}

TEST(AskOnLoopback, A401FailsTheCallItself) {
  AskLoopback f;
  // A 401 on /api/ask makes askStream throw Case::unauthorized, so no stream is returned.
  f.service.inject("/api/ask", FakeService::Fault::withStatus(401, R"({"detail":"expired"})"));
  try {
    f.client.askStream({.question = "Q"});
    FAIL() << "a stream was opened";
  } catch (const OrvaleAPIError& e) {
    EXPECT_EQ(e.kind(), OrvaleAPIError::Case::unauthorized);
  }
}

TEST(AskOnLoopback, DroppingTheStreamDisconnects) {
  StreamProbe probe;  // before the service, which stops before the probe goes
  AskLoopback f;
  // The service keeps talking, so no idle time-out ends the stream in the drop's stead.
  f.ask.scriptAnswer(
      {{Step::write(FakeAsk::frame("token", R"({"t":"a"})")), Step::wait([&probe](FakeService::StreamSink& sink) {
          probe.talkUntilTheClientGoes(sink);
          return false;
        })}});
  // The stream is held in an optional so that reset can destroy it in the middle of an answer.
  std::optional<AskEventStream> stream = f.client.askStream({.question = "Q"});
  EXPECT_EQ(stream->next(), AskStreamEvent::token("a"));
  // Destroying the stream must close the connection. The probe records the moment it went.
  stream.reset();
  EXPECT_TRUE(probe.disconnectedAt()) << "the connection outlived its dropped stream";
  // The test polls every 10 ms, for up to 150 s, until the fake records a client leaving, then
  // requires exactly one.
  for (int i = 0; i < 15000 && f.ask.answersLeftByClient() == 0; ++i) std::this_thread::sleep_for(10ms);
  EXPECT_EQ(f.ask.answersLeftByClient(), 1);
}

}  // namespace
}  // namespace orvale::api
