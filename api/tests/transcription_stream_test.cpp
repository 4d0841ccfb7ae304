// Frames of the page-reading stream turned into events, by the parser (whole frames and pieces
// of stream text, with every kind of line end) and by the pulled event stream.

#include <gtest/gtest.h>

#include "line_ends.hpp"
#include "orvale/api/client.hpp"
#include "orvale/api/sse_frame.hpp"
#include "orvale/api/transcription_stream.hpp"
#include "orvale/testing/test_client.hpp"

namespace orvale::api {
namespace {

using tests::withLineEnds;
using TranscriptionEvent = TranscriptionStreamEvent;

// Only id and version are set, matching the data {"id":"t1","version":2} used below, so an equal
// event proves those two fields were read and every other field kept its default.
ManuscriptTranscription streamTestTranscription() {
  ManuscriptTranscription t;
  t.id = "t1";
  t.version = 2;
  return t;
}

struct StreamParseCase {
  std::string name;
  std::string frame;  // LF line ends; each case also runs with CR LF and CR
  // std::nullopt means the parser must yield no event for this frame.
  std::optional<TranscriptionEvent> expected;
};

// Shared by the parse and feed tests. The rules it pins: names are trimmed of spaces, tabs and
// no-break spaces but matched case-sensitively; one space after "data:" is dropped; data lines
// join with a newline; the last event line wins. Status needs a stage and a transcription needs an
// id. Done with any data line falls back to 0 lines for missing, null, textual or non-JSON counts,
// but with no data line yields nothing. An error falls back to kTranscriptionStoppedMessage even
// with no data at all.
std::vector<StreamParseCase> streamParseCases() {
  return {
      {"status with only a stage", "event: status\ndata: {\"stage\":\"segmenting\"}",
       TranscriptionEvent::status("segmenting")},
      {"status with a detail", "event: status\ndata: {\"stage\":\"s\",\"detail\":\"d\"}",
       TranscriptionEvent::status("s", "d")},
      {"status without a stage", "event: status\ndata: {\"detail\":\"d\"}", std::nullopt},
      {"names without a space, or with spaces and tabs around them", "event:status\ndata:{\"stage\":\"s\"}",
       TranscriptionEvent::status("s")},
      {"names with spaces and tabs", "event: \t status\u00A0 \ndata: {\"stage\":\"s\"}",
       TranscriptionEvent::status("s")},
      {"two spaces after data: one stays", "event: status\ndata:  {\"stage\":\"s\"}", TranscriptionEvent::status("s")},
      {"an object over two data lines", "event: status\ndata: {\"stage\":\ndata: \"s\"}",
       TranscriptionEvent::status("s")},
      {"the last event line wins", "event: done\nevent: status\ndata: {\"stage\":\"s\"}",
       TranscriptionEvent::status("s")},
      {"a transcription", "event: transcription\ndata: {\"id\":\"t1\",\"version\":2}",
       TranscriptionEvent::transcription(streamTestTranscription())},
      {"a transcription without an id is skipped", "event: transcription\ndata: {\"version\":2}", std::nullopt},
      {"done without data", "event: done", std::nullopt},
      {"done with an empty data line", "event: done\ndata:", TranscriptionEvent::done(0)},
      {"done with a count", "event: done\ndata: {\"lines\":12}", TranscriptionEvent::done(12)},
      {"done without lines", "event: done\ndata: {}", TranscriptionEvent::done(0)},
      {"done with null lines", "event: done\ndata: {\"lines\":null}", TranscriptionEvent::done(0)},
      {"done with lines as text", "event: done\ndata: {\"lines\":\"12\"}", TranscriptionEvent::done(0)},
      {"done with data that is not JSON", "event: done\ndata: twelve", TranscriptionEvent::done(0)},
      {"an error with its message", "event: error\ndata: {\"message\":\"Out of memory.\"}",
       TranscriptionEvent::error("Out of memory.")},
      {"an error without a message", "event: error\ndata: {}",
       TranscriptionEvent::error(std::string(kTranscriptionStoppedMessage))},
      {"an error with a message that is not text", "event: error\ndata: {\"message\":5}",
       TranscriptionEvent::error(std::string(kTranscriptionStoppedMessage))},
      {"an error without data", "event: error", TranscriptionEvent::error(std::string(kTranscriptionStoppedMessage))},
      {"an error without data, among comments", ": c\nevent: error\n: d",
       TranscriptionEvent::error(std::string(kTranscriptionStoppedMessage))},
      {"a name differing in case", "event: Status\ndata: {\"stage\":\"s\"}", std::nullopt},
      {"data without an event name", "data: {\"stage\":\"s\"}", std::nullopt},
      {"an unknown name", "event: progress\ndata: {}", std::nullopt},
      {"only comments", ": keep-alive\n: more", std::nullopt},
      {"comments and unknown fields around an event", ": c\nid: 3\nevent: done\nretry: 5\ndata: {\"lines\":1}",
       TranscriptionEvent::done(1)},
  };
}

// withLineEnds rewrites each LF frame with every line end in kLineEnds; parse takes one frame
// without the blank line that ends it.
TEST(TranscriptionSSEParser, ParsesFramesWithEveryLineEnd) {
  for (const auto& c : streamParseCases())
    for (std::string_view lineEnd : tests::kLineEnds) {
      SCOPED_TRACE(c.name + " with line end " + tests::lineEndName(lineEnd));
      EXPECT_EQ(TranscriptionSSEParser::parse(withLineEnds(c.frame, lineEnd)), c.expected);
    }
}

// A blank line is appended so the frame is complete, then for every cut from 0 to text.size() a
// fresh parser gets the two halves. The joined events must equal the expected ones, so a cut
// between CR and LF, inside a name or inside a UTF-8 sequence must change nothing.
TEST(TranscriptionSSEParser, FeedGivesTheSameEventsWhereverTheTextIsCut) {
  for (const auto& c : streamParseCases())
    for (std::string_view lineEnd : tests::kLineEnds) {
      SCOPED_TRACE(c.name);
      const std::string text = withLineEnds(c.frame + "\n\n", lineEnd);
      std::vector<TranscriptionEvent> expected;
      if (c.expected) expected.push_back(*c.expected);
      for (std::size_t cut = 0; cut <= text.size(); ++cut) {
        TranscriptionSSEParser parser;
        auto events = parser.feed(text.substr(0, cut));
        auto rest = parser.feed(text.substr(cut));
        events.insert(events.end(), rest.begin(), rest.end());
        EXPECT_EQ(events, expected) << "cut at " << cut;
      }
    }
}

// feed yields only frames closed by a blank line. Trace: the first feed ends in a single LF, so
// nothing; the second opens with LF, completing the blank line, so done(3) comes out and the
// "lines":4 frame is kept; the last feed closes that one.
TEST(TranscriptionSSEParser, FeedKeepsTheUnfinishedFrame) {
  TranscriptionSSEParser parser;
  EXPECT_TRUE(parser.feed("event: done\ndata: {\"lines\":3}\n").empty());
  EXPECT_EQ(parser.feed("\nevent: done\ndata: {\"lines\":4}"),
            std::vector<TranscriptionEvent>{TranscriptionEvent::done(3)});
  // The text after the last blank line was kept, never finished on its own.
  EXPECT_EQ(parser.feed("\n\n"), std::vector<TranscriptionEvent>{TranscriptionEvent::done(4)});
}

// A reading's frame carries a whole transcription: it may be far larger than an answer's events.
TEST(TranscriptionSSEParser, FeedTakesFramesPastTheAskStreamsCap) {
  // The loop runs while fed is at most kMaximumEventFrameBytes, so the data grows in 1 MiB steps
  // to just past that cap; nothing comes out until the blank line, and the data, not JSON, gives
  // done(0) as the table requires. The static_assert keeps the reading cap above the event cap
  // this test exceeds.
  TranscriptionSSEParser parser;
  const std::string chunk(1 << 20, 'a');
  EXPECT_TRUE(parser.feed("event: done\ndata: ").empty());
  for (std::size_t fed = 0; fed <= kMaximumEventFrameBytes; fed += chunk.size())
    EXPECT_TRUE(parser.feed(chunk).empty());
  EXPECT_EQ(parser.feed("\n\n"), std::vector<TranscriptionEvent>{TranscriptionEvent::done(0)});
  static_assert(kMaximumReadingFrameBytes > kMaximumEventFrameBytes);
}

// split keeps the event name and joined data of one frame. A frame with no data line gives
// nullopt; without an event line the name is "message"; an empty "event:" gives an empty name; a
// blank line inside does not cut the data; lone CRs end lines; "Data" and " data" are not data
// fields.
TEST(SSEFrameSplit, CutsNamesAndData) {
  using Parts = std::optional<std::pair<std::string, std::string>>;
  struct Case {
    std::string frame;
    Parts parts;  // event, data
  };
  const std::vector<Case> cases = {
      {"", std::nullopt},
      {"event: x", std::nullopt},
      {"data: a\n\ndata: b", std::pair{"message", "a\nb"}},
      {"data:\ndata:", std::pair{"message", "\n"}},
      {"event:\ndata: a", std::pair{"", "a"}},
      {"event: x\r\rdata: a\r\n", std::pair{"x", "a"}},
      {"Data: a\n data: b", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.frame);
    auto frame = SSEFrame::split(c.frame);
    // Compared as an optional pair because data() is an accessor.
    EXPECT_EQ(frame ? Parts(std::pair{frame->event, std::string(frame->data())}) : std::nullopt, c.parts);
  }
}

// A frame owns what it shows, whether its data is one line or several.
TEST(SSEFrameSplit, AFrameOutlivesTheTextItWasSplitFrom) {
  // Covers both one data line and two joined ones, checking that the data reads the same after its
  // source text is overwritten.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"event: e\ndata: first", "first"},
      {"event: e\ndata: first\ndata: second", "first\nsecond"},
  };
  for (const auto& [original, data] : cases) {
    SCOPED_TRACE(original);
    std::optional<SSEFrame> copy;
    {
      std::string text = original;
      copy = SSEFrame::split(text);
      ASSERT_TRUE(copy);
      // Replaces every character of the source before the frame is read.
      text.assign(text.size(), 'x');
    }
    EXPECT_EQ(copy->data(), data);
    // A frame that outlived its source still compares equal to a fresh split.
    EXPECT_EQ(*copy, *SSEFrame::split(original));
    // Split from a text that is gone by the next statement.
    const auto fromTemporary = SSEFrame::split(std::string(original));
    EXPECT_EQ(fromTemporary->data(), data);
  }
}

// ---- the pulled stream over a scripted response -------------------------------------------

struct ReadingStreamHarness {
  // Supplies the scripted streaming transport and the token that readTranscription uses.
  testkit::TestClient t;

  // Queues one 200 response before readTranscription opens it, so the stream reads these chunks in
  // order, then the failure if given; holdOpen is set only by the error test below.
  TranscriptionEventStream open(std::vector<std::string> chunks, std::exception_ptr failure = nullptr,
                                bool holdOpen = false) {
    t.streaming->enqueue({.status = 200,
                          .headers = {},
                          .chunks = std::move(chunks),
                          .failure = failure,
                          .holdOpen = holdOpen,
                          .openFailure = nullptr});
    return t.client.readTranscription("K", "S", 4);
  }

  // Pulls until next() returns nullopt; an error event or a response failure throws out of drain
  // instead.
  std::vector<TranscriptionEvent> drain(TranscriptionEventStream& stream) {
    std::vector<TranscriptionEvent> events;
    while (auto event = stream.next()) events.push_back(std::move(*event));
    return events;
  }
};

// The transcription frame is cut mid-JSON across two chunks; the unknown "nothing" event is
// dropped. Done does not end the stream: the late status still arrives, and only the end of the
// response gives nullopt, which repeats on later calls.
TEST(TranscriptionEventStream, DeliversEventsUntilTheResponseEndsEvenAfterDone) {
  ReadingStreamHarness h;
  auto stream =
      h.open({"event: status\ndata: {\"stage\":\"reading\"}\n\n", "event: transcription\ndata: {\"id\":\"t1\"",
              ",\"version\":2}\n\nevent: nothing\ndata: {}\n\nevent: done\ndata: {\"lines\":2}\n\n",
              "event: status\ndata: {\"stage\":\"late\"}\n\n"});
  EXPECT_EQ(h.drain(stream),
            (std::vector<TranscriptionEvent>{TranscriptionEvent::status("reading"),
                                             TranscriptionEvent::transcription(streamTestTranscription()),
                                             TranscriptionEvent::done(2), TranscriptionEvent::status("late")}));
  EXPECT_EQ(stream.next(), std::nullopt);
}

// The error event throws TranscriptionStreamError whose what() is the sent message. With holdOpen
// the response would not end by itself, so the released count of 1 shows the stream let go of the
// body when it threw; after that next() returns nullopt.
TEST(TranscriptionEventStream, AnErrorEndsTheStreamAndStopsReading) {
  ReadingStreamHarness h;
  auto stream =
      h.open({"event: status\ndata: {\"stage\":\"reading\"}\n\nevent: error\ndata: {\"message\":\"No model.\"}\n\n"},
             nullptr, /*holdOpen=*/true);
  EXPECT_EQ(stream.next(), TranscriptionEvent::status("reading"));
  try {
    stream.next();
    ADD_FAILURE() << "the error event did not end the stream";
  } catch (const TranscriptionStreamError& e) {
    EXPECT_EQ(e, TranscriptionStreamError("No model."));
    EXPECT_STREQ(e.what(), "No model.");
  }
  // The held-open body was let go, which is what stops the transfer.
  EXPECT_EQ(h.t.streaming->bodiesReleased(), 1);
  EXPECT_EQ(stream.next(), std::nullopt);
}

TEST(TranscriptionEventStream, AnErrorWithoutMessageEndsWithOurSentence) {
  // The message is missing in three ways: data without one, no data, and a CR LF frame with no
  // data.
  for (const std::string frame : {"event: error\ndata: {\"code\":7}\n\n", "event: error\n\n", "event: error\r\n\r\n"}) {
    SCOPED_TRACE(frame);
    ReadingStreamHarness h;
    // A done frame follows the error; since next() returns nullopt after the throw, it is never
    // delivered.
    auto stream = h.open({frame + "event: done\ndata: {}\n\n"});
    try {
      stream.next();
      ADD_FAILURE() << "the error event did not end the stream";
    } catch (const TranscriptionStreamError& e) {
      EXPECT_EQ(e.message(), kTranscriptionStoppedMessage);
    }
    EXPECT_EQ(stream.next(), std::nullopt);
  }
}

// Events before the failure come out first, then the failure is rethrown as OrvaleAPIError, then
// the stream ends.
TEST(TranscriptionEventStream, AFailureOfTheResponseEndsTheStreamWithIt) {
  ReadingStreamHarness h;
  auto stream = h.open({"event: done\ndata: {}\n\n"}, std::make_exception_ptr(OrvaleAPIError::transport("gone")));
  EXPECT_EQ(stream.next(), TranscriptionEvent::done(0));
  EXPECT_THROW(stream.next(), OrvaleAPIError);
  EXPECT_EQ(stream.next(), std::nullopt);
}

// A non-2xx status makes readTranscription throw itself, with no stream returned; the 503 error
// carries the body "busy". Once the token is cleared the call throws and, as the count of two
// requests shows, sends nothing.
TEST(TranscriptionEventStream, RefusedReadingsFailBeforeAStreamExists) {
  ReadingStreamHarness h;
  h.t.streaming->enqueue(
      {.status = 401, .headers = {}, .chunks = {}, .failure = nullptr, .holdOpen = false, .openFailure = nullptr});
  EXPECT_THROW(h.t.client.readTranscription("K", "S", 0), OrvaleAPIError);
  h.t.streaming->enqueue({.status = 503,
                          .headers = {},
                          .chunks = {"busy"},
                          .failure = nullptr,
                          .holdOpen = false,
                          .openFailure = nullptr});
  try {
    h.t.client.readTranscription("K", "S", 0);
    ADD_FAILURE() << "a 503 opened a stream";
  } catch (const OrvaleAPIError& e) {
    EXPECT_EQ(e, OrvaleAPIError::http(503, "busy"));
  }
  h.t.token.reset();
  EXPECT_THROW(h.t.client.readTranscription("K", "S", 0), OrvaleAPIError);
  EXPECT_EQ(h.t.streaming->requests().size(), 2u);
}

}  // namespace
}  // namespace orvale::api
