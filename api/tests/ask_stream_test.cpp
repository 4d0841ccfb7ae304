// Frames of an answer stream turned into events: the frame grammar through SSEFrame::split,
// AskSSEParser::parse and AskSSEParser::feed alike with every kind of line end, what each event
// makes of its data, and the pulled event stream over a scripted response.

#include <gtest/gtest.h>

#include <utility>

#include "line_ends.hpp"
#include "orvale/api/client.hpp"
#include "orvale/api/sse_frame.hpp"
#include "orvale/testing/test_client.hpp"
#include "stream_probe.hpp"

namespace orvale::api {
namespace {

using tests::kLineEnds;
using tests::lineEndName;
using tests::withLineEnds;

// The events fed text gives when it is cut once at `cut`.
std::vector<AskStreamEvent> askFedInTwo(std::string_view text, std::size_t cut) {
  // A fresh parser per call, so nothing carries over from an earlier split. A cut of 0 or
  // text.size() feeds one piece empty.
  AskSSEParser parser;
  auto events = parser.feed(text.substr(0, cut));
  auto rest = parser.feed(text.substr(cut));
  // Events from both feeds are joined in order, so the result can be compared with a single parse.
  events.insert(events.end(), rest.begin(), rest.end());
  return events;
}

using AskSplit = std::pair<std::string, std::string>;  // event, data

// Expectations for one frame. split is nullopt when SSEFrame::split finds no frame at all, which
// happens when there is no data line. event is nullopt when AskSSEParser::parse yields nothing.
struct AskGrammarCase {
  std::string name;
  std::string frame;  // LF line ends; each case also runs with CR LF and CR
  std::optional<AskSplit> split;
  std::optional<AskStreamEvent> event;
};

const std::string kTokenData = R"({"t":"a"})";
// The event every well-formed token frame in the grammar cases must parse to.
const AskStreamEvent kTokenA = AskStreamEvent::token("a");

// The event name is trimmed of any whitespace, including U+3000 and U+00A0. The data loses only
// one leading space. The last event line wins. Data lines are joined with "\n". Data without an
// event line is named "message", which parse ignores. Names are case-sensitive. Lines starting
// with ':' are comments. A line starting with a space has a field name that begins with that
// space, so it matches no field and is skipped.
std::vector<AskGrammarCase> askGrammarCases() {
  const AskSplit token{"token", kTokenData};
  return {
      {"no space after the colons", "event:token\ndata:" + kTokenData, token, kTokenA},
      {"one space after the colons", "event: token\ndata: " + kTokenData, token, kTokenA},
      {"two spaces: the name is trimmed, the data keeps one", "event:  token\ndata:  " + kTokenData,
       AskSplit{"token", " " + kTokenData}, kTokenA},
      {"tabs: the name is trimmed, the data keeps its tab", "event:\ttoken\t\ndata:\t" + kTokenData,
       AskSplit{"token", "\t" + kTokenData}, kTokenA},
      {"other space separators around the name", "event:\u3000token\u00A0\ndata: " + kTokenData, token, kTokenA},
      {"two event lines: the last wins", "event: status\nevent: token\ndata: " + kTokenData, token, kTokenA},
      {"an empty event name", "event:\ndata: " + kTokenData, AskSplit{"", kTokenData}, std::nullopt},
      {"an event line without data", "event: token", std::nullopt, std::nullopt},
      {"only comments", ": keep-alive\n:token", std::nullopt, std::nullopt},
      {"data without an event line is a message", "data: " + kTokenData, AskSplit{"message", kTokenData}, std::nullopt},
      {"a name differing only in case", "event: Token\ndata: " + kTokenData, AskSplit{"Token", kTokenData},
       std::nullopt},
      {"JSON spread over two data lines", "event: token\ndata: {\"t\":\ndata: \"a\"}",
       AskSplit{"token", "{\"t\":\n\"a\"}"}, kTokenA},
      {"an empty data line", "event: token\ndata:", AskSplit{"token", ""}, std::nullopt},
      {"other fields, words without colon and indented lines are skipped",
       "id: 7\nretry: 10\ndata\n event: status\n data: x\nevent: token\ndata: " + kTokenData, token, kTokenA},
  };
}

// Each case runs with every line end in kLineEnds. Three readers are checked against the same
// expectations: split, parse, and feed cut in two.
TEST(AskFrameGrammar, SplitParseAndFeedReadFramesAlike) {
  for (const auto& c : askGrammarCases())
    for (std::string_view lineEnd : kLineEnds) {
      SCOPED_TRACE(c.name + " with " + lineEndName(lineEnd));
      const std::string frame = withLineEnds(c.frame, lineEnd);
      auto split = SSEFrame::split(frame);
      // The split result is turned into an (event, data) pair so it compares directly with the
      // expected split; data is read through a method.
      EXPECT_EQ(split ? std::optional(AskSplit{split->event, std::string(split->data())}) : std::nullopt, c.split);
      EXPECT_EQ(AskSSEParser::parse(frame), c.event);

      std::vector<AskStreamEvent> expected;
      if (c.event) expected.push_back(*c.event);
      // A blank line is appended before the line ends are converted, because feed delivers a frame
      // only once a blank line ends it.
      const std::string text = withLineEnds(c.frame + "\n\n", lineEnd);
      // The cut goes up to and including text.size(), so every boundary is tried, including one
      // that falls between the CR and LF of a pair.
      for (std::size_t cut = 0; cut <= text.size(); ++cut)
        EXPECT_EQ(askFedInTwo(text, cut), expected) << "cut at " << cut;
    }
}

// ---- what each event makes of its data -----------------------------------------------------

const std::string kPassage =
    R"({"n":1,"itemKey":"K","title":"T","creators":"Doe","year":"1601","itemType":"manuscript","locator":"f. 2r",)"
    R"("quote":"Item paid"})";
// Positional value matching kPassage. The nullopt fields stand for keys that kPassage does not
// carry.
const AskSource kPassageValue{1,       "K",         std::nullopt, "T",          "Doe",       "1601", "manuscript",
                              "f. 2r", "Item paid", std::nullopt, std::nullopt, std::nullopt};
// The closing brace is left off so that cases can either close the object or append threadId and
// turnId first.
const std::string kProposal =
    R"({"id":"p1","source":1,"itemKey":"K","repository":"R","shelfmark":"MS 1","manifestUrl":"https://m.test/1",)"
    R"("leaf":"12r","question":"Q","dailyLimit":5)";
// Positional value for kProposal. Its nullopt fields are the keys kProposal lacks, two of which
// the thread-naming case fills in.
const AskProposal kProposalValue{"p1",         1,     "K", "R", "MS 1",       "https://m.test/1",
                                 std::nullopt, "12r", "Q", 5,   std::nullopt, std::nullopt};

// A done event with only usage set and every other field default, for cases that differ from an
// empty done only in usage.
AskDone askDoneWith(AskUsage usage) {
  AskDone done;
  done.usage = usage;
  return done;
}

struct AskEventCase {
  std::string name;
  std::string event;
  std::string data;
  std::optional<AskStreamEvent> expected;
};

TEST(AskSSEParser, EachEventReadsItsData) {
  // The usage values map in order to input_tokens, output_tokens, cost_usd, seconds and
  // ttft_seconds in the every-key case.
  AskDone full = askDoneWith({1, 2, 0.5, 3, 0.25});
  full.documentId = "d1";
  full.threadId = "t1";
  full.turnId = "u1";
  full.model = "m";
  full.mode = "library";
  full.itemKeys = {"K"};
  full.summary = JSONValue::object({{"n", JSONValue::number(2)}});
  AskProposal withThread = kProposalValue;
  withThread.threadId = "t1";
  withThread.turnId = "u1";

  // A missing or mistyped required field drops the whole event, for example a status without a
  // stage, a passage without a quote, or a numeric model. Error events instead fall back to
  // kAskErrorMessage, and degraded null reads as false. Null steps and an empty map give empty
  // steps and a default AskMapCoverage. Usage is read from snake_case keys only, so camelCase
  // usage keys leave zeros.
  const std::vector<AskEventCase> cases = {
      {"a status with only a stage", "status", R"({"stage":"searching"})", AskStreamEvent::status("searching")},
      {"a status with a detail", "status", R"({"stage":"s","detail":"d"})", AskStreamEvent::status("s", "d")},
      {"a status without a stage", "status", R"({"detail":"d"})", std::nullopt},
      {"a token", "token", R"({"t":" the"})", AskStreamEvent::token(" the")},
      {"a token without t", "token", R"({"text":"a"})", std::nullopt},
      {"a token that is a bare string", "token", R"("a")", std::nullopt},
      {"sources with only passages", "sources", R"({"passages":[)" + kPassage + "]}",
       AskStreamEvent::sources({kPassageValue})},
      {"sources with null steps and an empty map", "sources", R"({"passages":[],"steps":null,"map":{}})",
       AskStreamEvent::sources({}, {}, AskMapCoverage{})},
      {"sources with steps and a map", "sources",
       R"({"passages":[],"steps":[{"n":1,"action":"search","args":{"q":"x"},"added":[1,2]}],)"
       R"("map":{"works":4,"complete":true}})",
       AskStreamEvent::sources({}, {AskStep{1, "search", {{"q", JSONValue::string("x")}}, "", {1, 2}}},
                               AskMapCoverage{4, 0, 0, 0, 0, 0, 0, 0, true})},
      {"one passage without a quote drops the whole event", "sources",
       R"({"passages":[)" + kPassage +
           R"(,{"n":2,"itemKey":"K","title":"","creators":"","year":"","itemType":"",)"
           R"("locator":""}]})",
       std::nullopt},
      {"sources without passages", "sources", R"({"steps":[]})", std::nullopt},
      {"an empty done", "done", "{}", AskStreamEvent::done(AskDone{})},
      {"done with camelCase usage keys gives zeros", "done", R"({"usage":{"inputTokens":5,"costUsd":1}})",
       AskStreamEvent::done(AskDone{})},
      {"done with snake_case usage keys", "done", R"({"usage":{"input_tokens":5}})",
       AskStreamEvent::done(askDoneWith({5, 0, 0, 0, 0}))},
      {"done with every key, a null exhibition giving none", "done",
       R"({"usage":{"input_tokens":1,"output_tokens":2,"cost_usd":0.5,"seconds":3,"ttft_seconds":0.25},)"
       R"("documentId":"d1","threadId":"t1","turnId":"u1","model":"m","mode":"library","itemKeys":["K"],)"
       R"("summary":{"n":2},"exhibition":null})",
       AskStreamEvent::done(full)},
      {"done whose model is a number", "done", R"({"model":5})", std::nullopt},
      {"an error without degraded", "error", R"({"message":"Busy."})", AskStreamEvent::error("Busy.", false)},
      {"an error with degraded null", "error", R"({"message":"Busy.","degraded":null})",
       AskStreamEvent::error("Busy.", false)},
      {"a degraded error", "error", R"({"message":"Partial.","degraded":true})",
       AskStreamEvent::error("Partial.", true)},
      {"an error whose data is not an object", "error", "overloaded",
       AskStreamEvent::error(std::string(kAskErrorMessage))},
      {"an error without a message", "error", R"({"degraded":true})",
       AskStreamEvent::error(std::string(kAskErrorMessage))},
      {"a proposal", "proposal", kProposal + "}", AskStreamEvent::proposal(kProposalValue)},
      {"a proposal naming its thread and turn", "proposal", kProposal + R"(,"threadId":"t1","turnId":"u1"})",
       AskStreamEvent::proposal(withThread)},
      {"a proposal without dailyLimit", "proposal",
       R"({"id":"p1","source":1,"itemKey":"K","repository":"R","shelfmark":"MS 1","manifestUrl":"u","leaf":"1",)"
       R"("question":"Q"})",
       std::nullopt},
      {"an unknown event", "progress", "{}", std::nullopt},
  };
  // Each case is wrapped in a frame with one space after each colon; that space is stripped, so
  // the data reaches the event unchanged.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(AskSSEParser::parse("event: " + c.event + "\ndata: " + c.data), c.expected);
  }
}

// ---- feeding pieces of stream text ---------------------------------------------------------

TEST(AskSSEParser, FeedDeliversCompletedFramesAndKeepsTheTail) {
  AskSSEParser parser;
  // No blank line has ended this frame yet, so nothing is delivered and the text stays buffered.
  EXPECT_TRUE(parser.feed("event: token\ndata: {\"t\":\"a\"}\n").empty());
  // The leading "\n" completes frame a. Frame b is complete within this piece. Frame c has only
  // its data line ended, by "\r", so it is held.
  EXPECT_EQ(parser.feed("\nevent: token\ndata: {\"t\":\"b\"}\n\nevent: token\r\ndata: {\"t\":\"c\"}\r"),
            (std::vector<AskStreamEvent>{AskStreamEvent::token("a"), AskStreamEvent::token("b")}));
  // A CR ends its line at once; the LF that completes its pair in the next piece is no line of
  // its own. The tail is never delivered on its own.
  EXPECT_EQ(parser.feed("\n\r"), std::vector<AskStreamEvent>{AskStreamEvent::token("c")});
  // This "\n" pairs with the "\r" that ended the previous piece. The frame that follows has no
  // line end, so it stays in the tail.
  EXPECT_TRUE(parser.feed("\nevent: token\ndata: {\"t\":\"d\"}").empty());
  // Empty input neither delivers the tail nor changes the parser's state.
  EXPECT_TRUE(parser.feed("").empty());
  // The first "\n" ends the data line and the second ends frame d.
  EXPECT_EQ(parser.feed("\n\n"), std::vector<AskStreamEvent>{AskStreamEvent::token("d")});
}

TEST(AskSSEParser, FeedSkipsALeadingByteOrderMark) {
  AskSSEParser parser;
  // The first two bytes of a byte-order mark are held back undecided rather than read as text.
  EXPECT_TRUE(parser.feed("\xEF\xBB").empty());
  // The third byte completes the mark, which is dropped, so the frame after it parses normally.
  EXPECT_EQ(parser.feed("\xBF"
                        "event: token\ndata: {\"t\":\"a\"}\n\n"),
            std::vector<AskStreamEvent>{kTokenA});
}

// One long line, or very many short ones; once failed, the parser fails every later call alike.
TEST(AskSSEParser, FeedFailsOnAFrameOverTheCap) {
  // A single data line of 1 MiB, with no line end.
  const std::string longLine(1 << 20, 'a');
  std::string shortLines;
  while (shortLines.size() < (1 << 20)) shortLines += "data: xxxxxxxxxx\n";
  // Both pointers must have one type for the initializer list to deduce, and &shortLines would
  // otherwise be a pointer to non-const.
  for (const std::string* chunk : {&longLine, static_cast<const std::string*>(&shortLines)}) {
    AskSSEParser parser;
    parser.feed("event: token\ndata: ");
    auto feedFailure = [&](std::string_view text) -> std::string {
      try {
        parser.feed(text);
      } catch (const OrvaleAPIError& e) {
        return e.kind() == OrvaleAPIError::Case::decoding ? e.detail() : "another kind of error";
      }
      return "";
    };
    std::string failure;
    // Up to 17 feeds of at least 1 MiB each pass 16 MiB, so the cap must trip within the loop.
    for (int i = 0; i <= 16 && failure.empty(); ++i) failure = feedFailure(*chunk);
    EXPECT_NE(failure.find("16 MiB"), std::string::npos) << "first failure: " << failure;
    // A complete, valid frame after the failure still fails with the same detail, because the
    // parser stays failed.
    EXPECT_NE(feedFailure("\n\nevent: token\ndata: {\"t\":\"a\"}\n\n").find("16 MiB"), std::string::npos);
  }
}

// Frames past the sizes at which the splitter's buffer changes hands, each spread over two data
// lines, and one of more lines than the splitter notes; fed in socket-sized pieces and whole.
TEST(AskSSEParser, FeedReadsLargeAndManyLinedFramesWhole) {
  std::string text;
  std::vector<AskStreamEvent> expected;
  char letter = 'a';
  // Sizes run from 10 bytes to just over 1.5 MiB, each below the 16 MiB frame cap, and each frame
  // uses the next letter from 'a'.
  for (std::size_t size : {70u << 10, 10u, (3u << 20) / 2, 900u << 10, (1u << 20) + 1}) {
    const std::string t(size, letter++);
    text += "event: token\ndata: {\"t\":\ndata: \"" + t + "\"}\n\n";
    expected.push_back(AskStreamEvent::token(t));
  }
  // 300 comment lines with CR LF ends come before the final frame, giving it many lines to pass.
  for (int i = 0; i < 300; ++i) text += ": keep-alive\r\n";
  text += "event: token\r\ndata: {\"t\":\r\ndata: \"many\"}\r\n\r\n";
  expected.push_back(AskStreamEvent::token("many"));
  // The text is fed once in 4096-byte pieces and once whole.
  for (std::size_t piece : {std::size_t{4096}, text.size()}) {
    AskSSEParser parser;
    std::vector<AskStreamEvent> events;
    for (std::size_t at = 0; at < text.size(); at += piece) {
      auto fed = parser.feed(std::string_view(text).substr(at, piece));
      events.insert(events.end(), fed.begin(), fed.end());
    }
    // EXPECT_TRUE is used because EXPECT_EQ would print both multi-megabyte event lists on
    // failure.
    EXPECT_TRUE(events == expected) << "in pieces of " << piece;
  }
}

// ---- the pulled stream over a scripted response --------------------------------------------

struct AskStreamHarness {
  testkit::TestClient t;

  // Queues one 200 response and opens an ask stream over it. failure is raised after the chunks,
  // holdOpen keeps the body open once the chunks run out, and stop is passed to askStream.
  AskEventStream open(std::vector<std::string> chunks, std::exception_ptr failure = nullptr, bool holdOpen = false,
                      std::stop_token stop = {}) {
    t.streaming->enqueue({.status = 200,
                          .headers = {},
                          .chunks = std::move(chunks),
                          .failure = failure,
                          .holdOpen = holdOpen,
                          .openFailure = nullptr});
    return t.client.askStream({.question = "Q"}, std::move(stop));
  }

  // Pulls events until next returns nullopt; an error thrown by next escapes to the caller.
  static std::vector<AskStreamEvent> drain(AskEventStream& stream) {
    std::vector<AskStreamEvent> events;
    while (auto event = stream.next()) events.push_back(std::move(*event));
    return events;
  }
};

TEST(AskEventStream, ErrorsDoneAndProposalsDoNotEndIt) {
  AskStreamHarness h;
  // The first frame's name is split across chunks as "tok" and "en". The unknown "nothing" event
  // is skipped. The final token frame has no terminating blank line.
  auto stream = h.open({"event: error\ndata: {\"message\":\"Slow.\",\"degraded\":true}\n\nevent: tok",
                        "en\ndata: {\"t\":\"a\"}\n\nevent: nothing\ndata: {}\n\nevent: done\ndata: {}\n\n",
                        "event: proposal\ndata: " + kProposal + "}\n\nevent: token\ndata: {\"t\":\"late\"}"});
  // The unterminated last frame is still delivered when the body ends, unlike feed, which never
  // delivers its tail.
  EXPECT_EQ(AskStreamHarness::drain(stream),
            (std::vector<AskStreamEvent>{AskStreamEvent::error("Slow.", true), kTokenA, AskStreamEvent::done({}),
                                         AskStreamEvent::proposal(kProposalValue), AskStreamEvent::token("late")}));
  // Once drained, the stream keeps answering nullopt.
  EXPECT_EQ(stream.next(), std::nullopt);
}

// The frames completed before the one over the cap, in the same piece of text, keep their
// events; the failure comes with the next call, and with every call after it.
TEST(AskSSEParser, FeedKeepsTheEventsBeforeAFrameOverTheCap) {
  const std::string twoTokens = "event: token\ndata: {\"t\":\"a\"}\n\nevent: token\ndata: {\"t\":\"a\"}\n\n";
  // The data alone is kMaximumEventFrameBytes long, so the frame with its field prefixes is over
  // the cap.
  const std::string overTheCap = "event: token\ndata: " + std::string(kMaximumEventFrameBytes, 'x') + "\n\n";
  auto decodingFailure = [](AskSSEParser& parser, std::string_view text) {
    try {
      parser.feed(text);
    } catch (const OrvaleAPIError& e) {
      return e.kind() == OrvaleAPIError::Case::decoding;
    }
    return false;
  };
  // Whether or not valid frames follow in the same text, only the two before the oversized frame
  // come out.
  for (const std::string& text : {twoTokens + overTheCap, twoTokens + overTheCap + twoTokens}) {
    AskSSEParser parser;
    EXPECT_EQ(parser.feed(text), (std::vector<AskStreamEvent>{kTokenA, kTokenA}));
    // The failure surfaces on the next call, even when that call's text is valid.
    EXPECT_TRUE(decodingFailure(parser, twoTokens));
    // Even an empty feed fails once the parser has failed.
    EXPECT_TRUE(decodingFailure(parser, ""));
  }
  // With no frame before it, the call itself fails.
  AskSSEParser parser;
  // No events precede the oversized frame, so this call throws at once.
  EXPECT_TRUE(decodingFailure(parser, overTheCap + twoTokens));
  EXPECT_TRUE(decodingFailure(parser, twoTokens));
}

TEST(AskEventStream, AFailureOfTheResponseComesAfterTheDeliveredEvents) {
  AskStreamHarness h;
  // The body holds one whole frame and one cut short, then fails with a lost connection.
  auto stream = h.open({"event: token\ndata: {\"t\":\"a\"}\n\nevent: token\ndata: {\"t\":"},
                       std::make_exception_ptr(NetworkError(NetworkErrorCode::networkConnectionLost, "lost")));
  EXPECT_EQ(stream.next(), kTokenA);
  // The unfinished frame is dropped and the transport failure is raised instead.
  EXPECT_EQ(networkCodeOf([&] { stream.next(); }), NetworkErrorCode::networkConnectionLost);
  // After the failure has been raised, the stream reports its end.
  EXPECT_EQ(stream.next(), std::nullopt);
}

TEST(AskEventStream, AFrameOverTheCapFailsTheStream) {
  AskStreamHarness h;
  // The oversized data arrives as its own chunk, between the field prefix and the blank line.
  auto stream = h.open(
      {"event: token\ndata: {\"t\":\"a\"}\n\nevent: token\ndata: ", std::string(kMaximumEventFrameBytes, 'x'), "\n\n"});
  // The frame completed before the oversized one is still delivered first.
  EXPECT_EQ(stream.next(), kTokenA);
  try {
    stream.next();
    FAIL() << "a frame over the cap was delivered";
  } catch (const OrvaleAPIError& e) {
    EXPECT_EQ(e.kind(), OrvaleAPIError::Case::decoding);
  }
}

// Fed text is checked as UTF-8 only where an event decodes it; the events must still be those
// of the stream, whose frames come with ill-formed bytes replaced.
TEST(AskSSEParser, FeedReadsIllFormedBytesAsTheStreamDoes) {
  // UTF-8 encoding of U+FFFD, the replacement character that takes the place of ill-formed bytes.
  const std::string replacement = "\xEF\xBF\xBD";
  const struct {
    const char* name;
    std::string text;
    std::vector<AskStreamEvent> events;
  } cases[] = {
      {"in a token",
       "event: token\ndata: {\"t\":\"caf\xC3 \xFF\"}\n\n",
       {AskStreamEvent::token("caf" + replacement + " " + replacement)}},
      {"cut short in an error's message, CR LF",
       "event: error\r\ndata: {\"message\":\"\xE2\x82\"}\r\n\r\n",
       {AskStreamEvent::error(replacement)}},
      {"in the event name",
       "event: tok\xFF"
       "en\ndata: {\"t\":\"a\"}\n\n",
       {}},
      {"after a space in the event name", "event: \xC2\xA0token\xFF\ndata: {\"t\":\"a\"}\n\n", {}},
      {"in a frame nobody reads", "data: \xFF\xC3\n\nevent: token\ndata: {\"t\":\"a\"}\n\n", {kTokenA}},
      {"ending the first of two data lines, CR",
       "event: token\rdata: {\"t\":\"x\xE2\x82\"\rdata: }\r\r",
       {AskStreamEvent::token("x" + replacement)}},
      {"after a byte-order mark",
       "\xEF\xBB\xBF"
       "event: token\ndata: {\"t\":\"\xFF\"}\n\n",
       {AskStreamEvent::token(replacement)}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    AskStreamHarness h;
    // The whole text arrives in one chunk of a 200 response, and the stream's events are the
    // reference.
    auto stream = h.open({c.text});
    EXPECT_EQ(AskStreamHarness::drain(stream), c.events);
    // feed, cut at every position, must give the same events as the stream did.
    for (std::size_t cut = 0; cut <= c.text.size(); ++cut)
      EXPECT_EQ(askFedInTwo(c.text, cut), c.events) << "cut at " << cut;
  }
}

TEST(AskEventStream, DroppingOrStoppingTheStreamLetsTheResponseGo) {
  AskStreamHarness h;
  {
    // holdOpen keeps the body open, so only dropping the stream can release it.
    auto stream = h.open({"event: token\ndata: {\"t\":\"a\"}\n\n"}, nullptr, /*holdOpen=*/true);
    EXPECT_EQ(stream.next(), kTokenA);
  }
  // Leaving the block destroys the stream, which must release the response body.
  EXPECT_EQ(h.t.streaming->bodiesReleased(), 1);

  std::stop_source stop;
  auto stream = h.open({"event: token\ndata: {\"t\":\"a\"}\n\n"}, nullptr, /*holdOpen=*/true, stop.get_token());
  EXPECT_EQ(stream.next(), kTokenA);
  // A stop requested on a stream still held open must end the wait.
  stop.request_stop();
  // The next pull after the stop is raised as a cancelled network error.
  EXPECT_EQ(networkCodeOf([&] { stream.next(); }), NetworkErrorCode::cancelled);
  // The stopped stream releases its body too, bringing the count to 2.
  EXPECT_EQ(h.t.streaming->bodiesReleased(), 2);
}

}  // namespace
}  // namespace orvale::api
