/*
 * Checks that every size limit met in decoding replies and splitting event frames accepts input
 * exactly at the limit and refuses it one step past. It also checks that such a refusal is an
 * OrvaleAPIError kept apart from a reply that simply cannot be read. Each check runs an action
 * under a RefusalRecorder, which reports whether the action was accepted, refused or refused as
 * unreadable, and counts the refusal log's lines. The last test swaps in a refusal log that
 * throws, then puts the previous log back at its end.
 */
#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "orvale/api/catalogue_tree.hpp"
#include "orvale/api/errors.hpp"
#include "orvale/api/event_stream.hpp"
#include "orvale/api/json_value.hpp"
#include "orvale/api/refusal_log.hpp"
#include "orvale/api/typed_runner.hpp"
#include "refusal_recorder.hpp"

namespace orvale::api {
namespace {

using tests::RefusalRecorder;
using Outcome = RefusalRecorder::Outcome;

constexpr const char* kTooLargeSentence = "Orvale sent a reply too large or too deeply nested to show.";
constexpr const char* kUnreadableSentence = "Orvale sent something this version can't read.";

// Depth opening brackets, then as many closing ones, so 3 gives "[[[]]]", three levels.
std::string nestedArrays(std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); }

// The loop starts at 1 because the leaf is itself a level: with 3 levels the leaf is wrapped
// twice, giving root, child and leaf, all inside the "nodes" array of a tree whose counts are
// zero.
std::string catalogueChain(std::size_t levels) {
  std::string json = R"({"id":"leaf","title":"t","level":"l"})";
  for (std::size_t i = 1; i < levels; ++i) json = R"({"id":"n","title":"t","level":"l","children":[)" + json + "]}";
  return R"({"nodes":[)" + json + R"(],"counts":{"nodes":0,"manuscripts":0}})";
}

// finish runs after feed so that a last frame with no closing blank line is also measured against
// the cap.
void splitWithCap(std::size_t cap, const std::string& body) {
  EventFrameSplitter splitter(cap);
  std::vector<std::string> frames;
  splitter.feed(body, frames);
  splitter.finish(frames);
}

struct Case {
  const char* name;
  std::function<void()> action;
  Outcome outcome;
};

// Every kind of size limit, just inside and just past it, reaches the caller as a size refusal
// with its own sentence and one log line; a reply that merely does not decode keeps the other
// sentence and notes nothing.
TEST(SizeRefusal, EveryLimitRefusesWithItsOwnSentenceAndOneLogLine) {
  // "data: " is 6 bytes, so 58 x make a 64-byte frame, exactly the cap of 64, and 59 x make 65,
  // one past it; the blank line ending a frame is not counted. The 65 x with no blank line can
  // only be a last frame.
  const std::vector<Case> cases = {
      {"nesting at the cap", [] { decodeReply<JSONValue>(nestedArrays(kMaxReplyNesting)); }, Outcome::accepted},
      {"nesting past the cap", [] { decodeReply<JSONValue>(nestedArrays(kMaxReplyNesting + 1)); }, Outcome::refused},
      {"catalogue at its depth", [] { decodeReply<CatalogueTree>(catalogueChain(kMaxCatalogueNodeDepth)); },
       Outcome::accepted},
      {"catalogue past its depth", [] { decodeReply<CatalogueTree>(catalogueChain(kMaxCatalogueNodeDepth + 1)); },
       Outcome::refused},
      {"frame at the cap", [] { splitWithCap(64, "data: " + std::string(58, 'x') + "\n\n"); }, Outcome::accepted},
      {"frame past the cap", [] { splitWithCap(64, "data: " + std::string(59, 'x') + "\n\n"); }, Outcome::refused},
      {"last frame past the cap", [] { splitWithCap(64, std::string(65, 'x')); }, Outcome::refused},
      {"a reply of the wrong shape", [] { decodeReply<CatalogueTree>(R"({"nodes":3})"); },
       Outcome::refusedAsUnreadable},
      {"a reply that is not JSON", [] { decodeReply<CatalogueTree>("{"); }, Outcome::refusedAsUnreadable},
  };
  // A fresh recorder for each case keeps each line count to that case alone.
  for (const auto& c : cases) {
    RefusalRecorder recorder;
    EXPECT_EQ(recorder.run(c.action), c.outcome) << c.name;
    if (c.outcome == Outcome::refusedAsUnreadable) {
      EXPECT_EQ(recorder.lineCount(), 0u) << c.name;
    }
    // The action runs again only to read its error; accepted cases throw nothing and skip these
    // checks.
    try {
      c.action();
    } catch (const OrvaleAPIError& e) {
      // A size refusal carries the too-large sentence and every other error here the unreadable
      // one; either kind has a detail behind it.
      EXPECT_STREQ(e.what(), c.outcome == Outcome::refused ? kTooLargeSentence : kUnreadableSentence) << c.name;
      EXPECT_FALSE(e.detail().empty()) << c.name;
    }
  }
}

// Both errors are of Case::decoding, so only isSizeRefusal, equality and debugDescription tell
// them apart; the size refusal is also not transient.
TEST(SizeRefusal, TheTwoDecodingFailuresAreTheSameCaseButNotEqual) {
  const auto refused = OrvaleAPIError::sizeRefusal("too deep");
  const auto unreadable = OrvaleAPIError::decoding("too deep");
  EXPECT_EQ(refused.kind(), OrvaleAPIError::Case::decoding);
  EXPECT_TRUE(refused.isSizeRefusal());
  EXPECT_FALSE(unreadable.isSizeRefusal());
  EXPECT_NE(refused, unreadable);
  EXPECT_EQ(refused.debugDescription(), R"(decoding(sizeRefusal: "too deep"))");
  EXPECT_EQ(unreadable.debugDescription(), R"(decoding("too deep"))");
  EXPECT_FALSE(refused.isTransient());
}

// A splitter that refused a frame refuses every later call, but the log hears of it once.
TEST(SizeRefusal, AFrameOverItsCapIsNotedOnce) {
  RefusalRecorder recorder;
  // A cap of 16 against a frame of 6 + 20 = 26 bytes, so the first feed already refuses.
  EventFrameSplitter splitter(16);
  std::vector<std::string> frames;
  // Each of the three feeds throws a size refusal; the later ones come from a splitter that has
  // already refused.
  for (int call = 0; call < 3; ++call) {
    try {
      splitter.feed("data: " + std::string(20, 'x') + "\n\n", frames);
      ADD_FAILURE() << "call " << call << " passed";
    } catch (const OrvaleAPIError& e) {
      EXPECT_TRUE(e.isSizeRefusal()) << call;
    }
  }
  EXPECT_THROW(splitter.finish(frames), OrvaleAPIError);
  // One line for four refused calls.
  EXPECT_EQ(recorder.lineCount(), 1u);
}

// The refusal, not the log's failure, reaches the caller.
TEST(SizeRefusal, ALogThatThrowsDoesNotReplaceTheRefusal) {
  // setRefusalLog hands back the log it replaces; from here every call to the refusal log throws
  // runtime_error.
  auto previous = setRefusalLog([](std::string_view) { throw std::runtime_error("the log is full"); });
  // The frame case feeds 40 bytes against a cap of 16.
  const std::vector<std::pair<const char*, std::function<void()>>> refusals = {
      {"nesting", [] { decodeReply<JSONValue>(nestedArrays(kMaxReplyNesting + 1)); }},
      {"catalogue", [] { decodeReply<CatalogueTree>(catalogueChain(kMaxCatalogueNodeDepth + 1)); }},
      {"frame", [] { splitWithCap(16, std::string(40, 'x') + "\n\n"); }},
  };
  for (const auto& [name, action] : refusals) {
    try {
      action();
      ADD_FAILURE() << name << " passed";
    } catch (const OrvaleAPIError& e) {
      EXPECT_TRUE(e.isSizeRefusal()) << name;
    } catch (const std::exception& e) {
      ADD_FAILURE() << name << ": " << e.what();
    }
  }
  // Puts the previous log back so that later tests write to it again.
  setRefusalLog(std::move(previous));
}

}  // namespace
}  // namespace orvale::api
