// An event whose data is nested past the depth any reply may have ends its stream with a size
// refusal: the events before it are delivered, nothing after it is, and the refusal log says
// which stream's event it was. At the limit it is an event like any other. Both streams that
// decode events, pulled and fed in pieces.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "orvale/api/ask.hpp"
#include "orvale/api/client.hpp"
#include "orvale/api/transcription_stream.hpp"
#include "orvale/testing/scripted_streaming_transport.hpp"
#include "orvale/testing/test_client.hpp"
#include "refusal_recorder.hpp"

namespace orvale::api {
namespace {

using tests::RefusalRecorder;

constexpr std::size_t kReplyNestingLimit = 256;

// An object whose member "x" holds arrays, `depth` levels of nesting in all.
std::string nestedMember(std::size_t depth) {
  return R"("x":)" + std::string(depth - 1, '[') + std::string(depth - 1, ']');
}

// Each stream: its parser, the name a refusal gives it, how its event frames begin (the data's
// first member), the event such a frame gives, and how a client opens it.
struct AskStreamKind {
  using Parser = AskSSEParser;
  static constexpr const char* kStreamName = "ask stream";
  static constexpr const char* kFrameStart = "event: token\ndata: {\"t\":\"a\"";
  static AskStreamEvent event() { return AskStreamEvent::token("a"); }
  static AskEventStream open(testkit::TestClient& t) { return t.client.askStream({.question = "Q"}); }
};

struct ReadingStreamKind {
  using Parser = TranscriptionSSEParser;
  static constexpr const char* kStreamName = "transcription reading stream";
  static constexpr const char* kFrameStart = "event: transcription\ndata: {\"id\":\"t1\"";
  static TranscriptionStreamEvent event() {
    ManuscriptTranscription t;
    t.id = "t1";
    return TranscriptionStreamEvent::transcription(t);
  }
  static TranscriptionEventStream open(testkit::TestClient& t) { return t.client.readTranscription("K", "S", 4); }
};

template <class Kind>
class StreamEventNesting : public ::testing::Test {
 protected:
  using Event = decltype(Kind::event());

  // A frame of the stream's event, with more members in its data.
  static std::string frame(const std::string& members) {
    return Kind::kFrameStart + (members.empty() ? "" : "," + members) + "}\n\n";
  }

  // An event, one whose data nests `depth` levels, and another event.
  static std::string aroundNested(std::size_t depth) { return frame("") + frame(nestedMember(depth)) + frame(""); }

  // Whether `action` threw a size refusal naming the stream.
  static bool refusedNamingTheStream(const std::function<void()>& action) {
    try {
      action();
    } catch (const OrvaleAPIError& e) {
      EXPECT_EQ(e.kind(), OrvaleAPIError::Case::decoding);
      EXPECT_NE(e.detail().find(Kind::kStreamName), std::string::npos) << e.detail();
      return e.isSizeRefusal();
    }
    return false;
  }

  // The one log line, which names the event's stream and the limit.
  static void expectOneLineNamingTheStream(RefusalRecorder& recorder) {
    const auto lines = recorder.lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find(std::string("an event of the ") + Kind::kStreamName + " is nested deeper than 256 levels"),
              std::string::npos)
        << lines[0];
  }
};

using StreamKinds = ::testing::Types<AskStreamKind, ReadingStreamKind>;
TYPED_TEST_SUITE(StreamEventNesting, StreamKinds);

testkit::ScriptedStreamingTransport::Script script(std::string body) {
  return {.status = 200,
          .headers = {},
          .chunks = {std::move(body)},
          .failure = nullptr,
          .holdOpen = false,
          .openFailure = nullptr};
}

TYPED_TEST(StreamEventNesting, PulledStreamEndsWithTheRefusal) {
  using Kind = TypeParam;
  const auto event = Kind::event();
  {
    RefusalRecorder recorder;
    testkit::TestClient t;
    t.streaming->enqueue(script(this->aroundNested(kReplyNestingLimit)));
    auto stream = Kind::open(t);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(stream.next(), event) << "event " << i << " at the limit";
    EXPECT_EQ(stream.next(), std::nullopt);
    EXPECT_EQ(recorder.lineCount(), 0u);
  }
  RefusalRecorder recorder;
  testkit::TestClient t;
  t.streaming->enqueue(script(this->aroundNested(kReplyNestingLimit + 1)));
  auto stream = Kind::open(t);
  EXPECT_EQ(stream.next(), event);
  EXPECT_TRUE(this->refusedNamingTheStream([&] { stream.next(); }));
  // The event after the refused one is not delivered: the stream stays ended.
  EXPECT_EQ(stream.next(), std::nullopt);
  this->expectOneLineNamingTheStream(recorder);
}

// Fed in pieces: the events before the refused frame come first, the refusal by the call after
// the last piece and with every call after it; a refused frame that comes first in a call fails
// that call. One log line.
TYPED_TEST(StreamEventNesting, FedParserHoldsTheRefusalAfterTheEventsBeforeIt) {
  using Kind = TypeParam;
  using Event = typename TestFixture::Event;
  const auto event = Kind::event();
  {
    typename Kind::Parser parser;
    EXPECT_TRUE(parser.feed(this->aroundNested(kReplyNestingLimit)) == (std::vector<Event>{event, event, event}));
  }
  const std::string nested = this->frame(nestedMember(kReplyNestingLimit + 1));
  for (const std::size_t cut : {std::size_t{0}, this->frame("").size(), nested.size() / 2}) {
    SCOPED_TRACE(cut);
    const std::string text = this->frame("") + nested + this->frame("");
    RefusalRecorder recorder;
    typename Kind::Parser parser;
    std::vector<Event> events;
    bool refused = false;
    const std::string_view pieces[] = {std::string_view(text).substr(0, cut), std::string_view(text).substr(cut), ""};
    for (const std::string_view piece : pieces) {
      refused = this->refusedNamingTheStream([&] {
        const auto fed = parser.feed(piece);
        events.insert(events.end(), fed.begin(), fed.end());
      });
      if (refused) break;
    }
    EXPECT_TRUE(refused);
    EXPECT_TRUE(events == std::vector<Event>{event}) << events.size() << " events";
    EXPECT_TRUE(this->refusedNamingTheStream([&] { parser.feed(this->frame("")); }));
    this->expectOneLineNamingTheStream(recorder);
  }
  typename Kind::Parser first;
  EXPECT_TRUE(this->refusedNamingTheStream([&] { first.feed(nested + this->frame("")); }));
  EXPECT_TRUE(this->refusedNamingTheStream([&] { first.feed(this->frame("")); }));
  EXPECT_TRUE(this->refusedNamingTheStream([&] { Kind::Parser::parse(nested); }));
}

// Every event the ask stream decodes reads its data the same way: each kind, with a member nested
// to the limit, is the event it is without it, and nested one level deeper is refused, parsed
// whole and fed.
TEST(StreamEventNesting, EveryAskEventKindIsRefusedPastTheLimit) {
  const std::string passage =
      R"({"n":1,"itemKey":"K","title":"T","creators":"D","year":"1601","itemType":"manuscript","locator":"f. 2r",)"
      R"("quote":"Item"})";
  const std::string proposal =
      R"({"id":"p1","source":1,"itemKey":"K","repository":"R","shelfmark":"MS 1","manifestUrl":"https://m.test/1",)"
      R"("leaf":"12r","question":"Q","dailyLimit":5)";
  struct Case {
    std::string event;
    std::string data;  // an object without its closing brace
  };
  const std::vector<Case> cases = {
      {"status", R"({"stage":"searching")"},
      {"token", R"({"t":"a")"},
      {"sources", R"({"passages":[)" + passage + "]"},
      {"done", "{"},
      {"error", R"({"message":"Busy.")"},
      {"proposal", proposal},
  };
  auto frame = [](const Case& c, const std::string& member) {
    const bool empty = c.data == "{";
    return "event: " + c.event + "\ndata: " + c.data + (member.empty() || empty ? "" : ",") + member + "}\n\n";
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.event);
    const auto plain = AskSSEParser::parse(frame(c, ""));
    ASSERT_TRUE(plain.has_value());
    EXPECT_EQ(AskSSEParser::parse(frame(c, nestedMember(kReplyNestingLimit))), plain);

    const std::string nested = frame(c, nestedMember(kReplyNestingLimit + 1));
    RefusalRecorder recorder;
    EXPECT_EQ(recorder.run([&] { AskSSEParser::parse(nested); }), RefusalRecorder::Outcome::refused);
    AskSSEParser parser;
    std::vector<AskStreamEvent> events;
    EXPECT_EQ(recorder.run([&] {
      for (const auto& piece : {frame(c, ""), nested, frame(c, "")}) {
        const auto fed = parser.feed(piece);
        events.insert(events.end(), fed.begin(), fed.end());
      }
    }),
              RefusalRecorder::Outcome::refused);
    EXPECT_TRUE(events == std::vector<AskStreamEvent>{*plain}) << events.size() << " events";
  }
}

}  // namespace
}  // namespace orvale::api
