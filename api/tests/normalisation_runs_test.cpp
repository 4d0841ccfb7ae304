// Canonical composition of a character with thousands of combining marks, on every path that
// composes text from a reply. Composition reorders the marks after a character a run at a time,
// in time up to the square of the run, so the longest run each path hands to the normaliser is
// the measure of its work: at most the stream-safe run, whatever the marks.

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "../src/normalisation_runs.hpp"
#include "orvale/api/document_outline_replies.hpp"
#include "orvale/api/quote_locate.hpp"
#include "orvale/api/reading.hpp"
#include "orvale/api/transcription_models.hpp"
#include "orvale/api/unicode.hpp"

namespace orvale::api {
namespace {

constexpr std::size_t kMarks = 4000;

// x and marks of classes 230 and 220 by turns (`first` leading each pair), which composition
// sorts, 220 first.
std::string marked(std::string_view first, std::string_view second) {
  std::string text = "x";
  for (std::size_t i = 0; i < kMarks / 2; ++i) text.append(first).append(second);
  return text;
}

const std::string acuteFirst = marked("\u0301", "\u0316");
const std::string graveBelowFirst = marked("\u0316", "\u0301");

TEST(NormalisationRuns, EveryPathComposesTheMarksOfOneCharacterInShortRuns) {
  struct Path {
    const char* name;
    std::function<void()> compose;
  };
  const std::vector<Path> paths = {
      {"composition itself",
       [] {
         const std::string composed = unicode::toNFC(acuteFirst);
         EXPECT_EQ(composed, unicode::toNFC(graveBelowFirst));
         EXPECT_TRUE(unicode::isNFC(composed));
         EXPECT_FALSE(unicode::isNFC(acuteFirst));
       }},
      {"a quote located in its text",
       [] {
         const auto segments = QuoteLocate::segments(acuteFirst, {{"m", graveBelowFirst}});
         ASSERT_EQ(segments.size(), 1u);
         EXPECT_EQ(segments[0].mentionId, "m");
         EXPECT_EQ(QuoteLocate::locate(acuteFirst, "X" + graveBelowFirst.substr(1)), (QuoteLocate::Span{0, 1}));
       }},
      {"the keys of a grouped list",
       [] {
         const Json object = {{acuteFirst, 1}, {"a", 2}};
         const auto members = detail::membersInComposedKeyOrder(object);
         ASSERT_EQ(members.size(), 2u);
         EXPECT_EQ(members[0].first, "a");
       }},
      {"a page span's labels", [] { EXPECT_EQ(ReadingRules::pageSpan(acuteFirst, graveBelowFirst), acuteFirst); }},
      {"transcription line ids",
       [] {
         TranscriptionPage page;
         page.lines = {{.id = graveBelowFirst, .order = 1}, {.id = "a", .order = 1}};
         const auto ordered = page.orderedLines();
         ASSERT_EQ(ordered.size(), 2u);
         EXPECT_EQ(ordered[0].id, "a");
       }},
  };
  for (const Path& path : paths) {
    SCOPED_TRACE(path.name);
    unicode::detail::resetLongestNormalisedRun();
    path.compose();
    EXPECT_GT(unicode::detail::longestNormalisedRun(), 1u);
    EXPECT_LE(unicode::detail::longestNormalisedRun(), unicode::detail::kStreamSafeRun);
  }
}

// Text of ordinary marks composes as it always did, and a letter may take 30 marks before a
// joiner is put in.
TEST(NormalisationRuns, OrdinaryMarksComposeWithoutAJoiner) {
  std::string thirty, sorted = "x";
  for (int i = 0; i < 15; ++i) thirty += "\u0301\u0316";
  for (int i = 0; i < 15; ++i) sorted += "\u0316";
  for (int i = 0; i < 15; ++i) sorted += "\u0301";
  EXPECT_EQ(unicode::toNFC("cafe\u0301 a\u0316\u0301 \u1100\u1161\u11A8 x" + thirty),
            "caf\u00E9 \u00E1\u0316 \uAC01 " + sorted);
  EXPECT_EQ(unicode::toNFC("x" + thirty + "\u0301"), sorted + "\u034F\u0301");
}

// Marks that begin a character of their own, after a line break, are cut into runs as they are
// in a quote that holds the line break too: the quote is found verbatim from the line break.
TEST(NormalisationRuns, MarksAfterALineBreakAreCutAsInAQuoteThatHoldsIt) {
  std::string marks;
  for (int i = 0; i < 40; ++i) marks += "\u0301";
  EXPECT_EQ(QuoteLocate::locate("a\n" + marks, "\n" + marks), (QuoteLocate::Span{1, 3}));
}

}  // namespace
}  // namespace orvale::api
