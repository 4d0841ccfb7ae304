// Annotated page text: mentions placed, layout breaks found, the page cut into segments (checked
// against the plain pairwise scan on random input), offsets mapped back and selections tidied.

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <new>
#include <random>
#include <utility>

#include "../src/segment_bytes.hpp"
#include "orvale/api/annotated_text.hpp"
#include "orvale/api/unicode.hpp"
#include "orvale/testing/reply_shapes.hpp"
#include "refusal_recorder.hpp"

namespace orvale::api {
namespace {

constexpr std::int64_t kAnnotatedMax = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t kAnnotatedMin = std::numeric_limits<std::int64_t>::min();

using AnnotatedSpan = LayoutSpan;
constexpr auto kAnnotatedSoft = LayoutKind::soft;
constexpr auto kAnnotatedPara = LayoutKind::para;
constexpr auto kAnnotatedFolio = LayoutKind::folio;

std::string annotatedRepeated(char c, std::size_t n) { return std::string(n, c); }

TEST(AnnotatedText, PlacesMentionsOnThePage) {
  const std::vector<AnnotatedText::Mention> mentions = {{"no-end", 100, std::nullopt},
                                                        {"a", 90, 120},
                                                        {"b", 140, 200},
                                                        {"after", 150, 160},
                                                        {"before", 80, 95},
                                                        {"a", 90, 120},
                                                        {"huge", kAnnotatedMin, kAnnotatedMax}};
  EXPECT_EQ(AnnotatedText::place(mentions, 100, 50),
            (std::vector<PlacedMention>{{"a", 0, 20}, {"b", 40, 50}, {"a", 0, 20}, {"huge", 0, 50}}));
  // Offsets at the limits saturate instead of wrapping round.
  EXPECT_EQ(AnnotatedText::place({{"m", kAnnotatedMax, kAnnotatedMax}}, kAnnotatedMin, kAnnotatedMax),
            std::vector<PlacedMention>{});
  EXPECT_EQ(AnnotatedText::place({{"m", kAnnotatedMin, 2}}, 1, 5), (std::vector<PlacedMention>{{"m", 0, 1}}));
}

TEST(AnnotatedText, FindsLayoutBreaks) {
  const std::string line40 = annotatedRepeated('x', 40);
  struct Case {
    std::string name;
    std::string text;
    std::vector<AnnotatedSpan> spans;
  };
  const std::vector<Case> cases = {
      {"empty text", "", {}},
      {"one line", "prose", {}},
      {"one folio line", " 7 ", {{0, 3, kAnnotatedFolio}}},
      {"a folio line then prose", "12\nprose", {{0, 2, kAnnotatedFolio}, {2, 3, kAnnotatedSoft}}},
      {"spaces around a digit", "  7\t\nprose", {{0, 4, kAnnotatedFolio}, {4, 5, kAnnotatedSoft}}},
      {"five digits are no folio", "12345\nprose", {{5, 6, kAnnotatedSoft}}},
      {"a digit and a letter are no folio", "12a\nprose", {{3, 4, kAnnotatedSoft}}},
      {"a page reference is no folio", "p. 12\nprose", {{5, 6, kAnnotatedSoft}}},
      {"Arabic-Indic digits are digits", "\u0661\u0662\nprose", {{0, 2, kAnnotatedFolio}, {2, 3, kAnnotatedSoft}}},
      {"short lines: para only around blank lines",
       "ab\ncd\n\nef\ngh",
       {{2, 3, kAnnotatedSoft}, {5, 6, kAnnotatedPara}, {6, 7, kAnnotatedPara}, {9, 10, kAnnotatedSoft}}},
      {"a trailing line feed ends in para", "ab\ncd\n", {{2, 3, kAnnotatedSoft}, {5, 6, kAnnotatedPara}}},
      {"CR LF does not end a line", "12\r\nprose\r\nmore", {}},
      {"median 40: 27 characters end a paragraph, 28 do not",
       line40 + "\n" + annotatedRepeated('a', 27) + "\n" + line40 + "\n" + annotatedRepeated('b', 28) + "\n" + line40,
       {{40, 41, kAnnotatedSoft}, {68, 69, kAnnotatedPara}, {109, 110, kAnnotatedSoft}, {138, 139, kAnnotatedSoft}}},
      {"a short line before a folio line stays soft",
       line40 + "\n" + annotatedRepeated('a', 5) + "\n7\n" + line40,
       {{40, 41, kAnnotatedSoft}, {46, 47, kAnnotatedSoft}, {47, 48, kAnnotatedFolio}, {48, 49, kAnnotatedSoft}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(AnnotatedText::layout(c.text), c.spans);
  }
}

TEST(AnnotatedText, TheThresholdIsTruncatedInDoublePrecision) {
  // Median 90: 90 × 0.7 is just below 63, so a line of 62 characters is not below the threshold.
  const std::string line90 = annotatedRepeated('x', 90);
  const std::string text =
      line90 + "\n" + annotatedRepeated('a', 62) + "\n" + line90 + "\n" + annotatedRepeated('b', 61) + "\n" + line90;
  auto spans = AnnotatedText::layout(text);
  ASSERT_EQ(spans.size(), 4u);
  EXPECT_EQ(spans[1].kind, kAnnotatedSoft);
  EXPECT_EQ(spans[3].kind, kAnnotatedPara);
}

TEST(AnnotatedText, CutsSegmentsAtMentionsAndSpans) {
  using Segment = TextSegment;
  EXPECT_EQ(AnnotatedText::segments("", {}, {}), std::vector<Segment>{});
  EXPECT_EQ(AnnotatedText::segments("abc", {}, {}), (std::vector<Segment>{{0, 3, "abc", {}, std::nullopt}}));
  EXPECT_EQ(AnnotatedText::segments("abcdef", {{"m1", 0, 5}, {"m2", 2, 3}}, {}),
            (std::vector<Segment>{{0, 2, "ab", {"m1"}, std::nullopt},
                                  {2, 3, "c", {"m2", "m1"}, std::nullopt},
                                  {3, 5, "de", {"m1"}, std::nullopt},
                                  {5, 6, "f", {}, std::nullopt}}));
  EXPECT_EQ(AnnotatedText::segments("abcd", {{"x", 0, 2}, {"y", 0, 2}, {"z", 1, 1}},
                                    {{0, 4, kAnnotatedSoft}, {0, 2, kAnnotatedPara}}),
            (std::vector<Segment>{{0, 1, "a", {"x", "y"}, kAnnotatedSoft},
                                  {1, 2, "b", {"x", "y"}, kAnnotatedSoft},
                                  {2, 4, "cd", {}, kAnnotatedSoft}}));
  // Positions are characters: a family emoji of several code points and a letter with an accent.
  const std::string text = "a\U0001F468\u200D\U0001F469\u200D\U0001F467e\u0301z";
  EXPECT_EQ(AnnotatedText::segments(text, {{"m", 1, 3}}, {}),
            (std::vector<Segment>{{0, 1, "a", {}, std::nullopt},
                                  {1, 3, "\U0001F468\u200D\U0001F469\u200D\U0001F467e\u0301", {"m"}, std::nullopt},
                                  {3, 4, "z", {}, std::nullopt}}));
  // Boundaries outside the text are clamped into it.
  EXPECT_EQ(AnnotatedText::segments("ab", {{"m", kAnnotatedMin, kAnnotatedMax}}, {{-3, 1, kAnnotatedPara}}),
            (std::vector<Segment>{{0, 1, "a", {"m"}, kAnnotatedPara}, {1, 2, "b", {"m"}, std::nullopt}}));
}

TEST(AnnotatedText, MapsOffsetsAndTidiesSelections) {
  EXPECT_EQ(AnnotatedText::positionOf(10, 7, 5), 15);
  EXPECT_EQ(AnnotatedText::positionOf(10, -3, 5), 10);
  EXPECT_EQ(AnnotatedText::positionOf(10, 2, 5), 12);
  EXPECT_EQ(AnnotatedText::positionOf(kAnnotatedMax, kAnnotatedMax, kAnnotatedMax), kAnnotatedMax);
  EXPECT_EQ(AnnotatedText::positionOf(kAnnotatedMin, kAnnotatedMin, 5), kAnnotatedMin);

  using Range = std::optional<std::pair<std::int64_t, std::int64_t>>;
  EXPECT_EQ(AnnotatedText::tidy("  ab  ", 0, 6), Range({2, 4}));
  EXPECT_EQ(AnnotatedText::tidy("  ab  ", 6, 0), Range({2, 4}));
  EXPECT_EQ(AnnotatedText::tidy("  ab  ", 0, 2), std::nullopt);
  EXPECT_EQ(AnnotatedText::tidy("  ab  ", 3, 3), std::nullopt);
  EXPECT_EQ(AnnotatedText::tidy("  ab  ", 7, 9), std::nullopt);
  EXPECT_EQ(AnnotatedText::tidy("ab", 1, -4), Range({0, 1}));
  EXPECT_EQ(AnnotatedText::tidy("\u2028e\u0301\u00A0", kAnnotatedMin, kAnnotatedMax), Range({1, 2}));
}

// ---- the sweep against the plain pairwise scan ---------------------------------------------

// The segments as the pairwise scan gives them, with boundaries clamped into the text.
std::vector<TextSegment> pairwiseSegments(std::string_view text, const std::vector<PlacedMention>& placed,
                                          const std::vector<LayoutSpan>& spans) {
  const auto bounds = unicode::graphemeBoundaries(text);
  const auto n = static_cast<std::int64_t>(bounds.size() - 1);
  auto clamped = [n](std::int64_t p) { return std::clamp<std::int64_t>(p, 0, n); };
  std::vector<std::int64_t> cuts{0, n};
  for (const auto& m : placed) cuts.insert(cuts.end(), {clamped(m.start), clamped(m.end)});
  for (const auto& s : spans) cuts.insert(cuts.end(), {clamped(s.start), clamped(s.end)});
  std::sort(cuts.begin(), cuts.end());
  cuts.erase(std::unique(cuts.begin(), cuts.end()), cuts.end());
  auto length = [](const PlacedMention& m) {
    std::int64_t d = 0;
    return __builtin_sub_overflow(m.end, m.start, &d) ? (m.end > m.start ? kAnnotatedMax : kAnnotatedMin) : d;
  };
  std::vector<TextSegment> out;
  for (std::size_t i = 0; i + 1 < cuts.size(); ++i) {
    const std::int64_t h = cuts[i], l = cuts[i + 1];
    std::vector<const PlacedMention*> covering;
    for (const auto& m : placed)
      if (m.start <= h && m.end >= l) covering.push_back(&m);
    std::stable_sort(covering.begin(), covering.end(),
                     [&](const auto* a, const auto* b) { return length(*a) < length(*b); });
    TextSegment segment{
        h,
        l,
        std::string(text.substr(bounds[static_cast<std::size_t>(h)],
                                bounds[static_cast<std::size_t>(l)] - bounds[static_cast<std::size_t>(h)])),
        {},
        std::nullopt};
    for (const auto* m : covering) segment.mentionIds.push_back(m->id);
    for (const auto& s : spans)
      if (s.start <= h && s.end >= l) {
        segment.layout = s.kind;
        break;
      }
    out.push_back(std::move(segment));
  }
  return out;
}

TEST(AnnotatedText, TheSweepGivesWhatThePairwiseScanGives) {
  std::mt19937_64 random(20261214);
  const std::vector<std::string> pieces = {"a", "b", " ", "\n", "\r\n", "e\u0301", "\U0001F469\u200D\U0001F467", "7"};
  auto position = [&](std::int64_t n) -> std::int64_t {
    switch (random() % 10) {
      case 0: return -static_cast<std::int64_t>(random() % 5) - 1;
      case 1: return n + static_cast<std::int64_t>(random() % 5) + 1;
      case 2: return random() % 2 ? kAnnotatedMax : kAnnotatedMin;
      default: return static_cast<std::int64_t>(random() % static_cast<std::uint64_t>(n + 1));
    }
  };
  for (int round = 0; round < 3000; ++round) {
    std::string text;
    const int count = static_cast<int>(random() % 30);
    for (int i = 0; i < count; ++i) text += pieces[random() % pieces.size()];
    const auto n = static_cast<std::int64_t>(unicode::graphemeCount(text));
    std::vector<PlacedMention> placed;
    for (int i = 0, m = static_cast<int>(random() % 8); i < m; ++i) {
      PlacedMention mention{"m" + std::to_string(random() % 4), position(n), position(n)};
      placed.push_back(mention);
      if (random() % 5 == 0) placed.push_back(mention);  // duplicates
    }
    std::vector<LayoutSpan> spans = random() % 2 ? AnnotatedText::layout(text) : std::vector<LayoutSpan>{};
    for (int i = 0, s = static_cast<int>(random() % 4); i < s; ++i)
      spans.push_back({position(n), position(n), static_cast<LayoutKind>(random() % 3)});
    SCOPED_TRACE("round " + std::to_string(round));
    ASSERT_EQ(AnnotatedText::segments(text, placed, spans), pairwiseSegments(text, placed, spans));
  }
}

// Long pages are cut a few kilobytes at a time: pages several pieces long, with carriage returns,
// clusters of several code points, flags and ill-formed bytes wherever a piece may end, give the
// segments of the pairwise scan and a break on every line feed of the page.
TEST(AnnotatedText, LongPagesAreCutLikeShortOnes) {
  std::mt19937_64 random(20261215);
  const std::vector<std::string> pieces = {"abc",
                                           "\n",
                                           "\r\n",
                                           "\r",
                                           "e\u0301",
                                           "\U0001F469\u200D\U0001F467",
                                           "\xff",
                                           "\xe2\x82",
                                           "7",
                                           "  ",
                                           "\U0001F1EB\U0001F1F7",
                                           "\U0001F1EB"};
  for (int round = 0; round < 40; ++round) {
    std::string text;
    const std::size_t size = 4000 + random() % 9000;
    while (text.size() < size) text += pieces[random() % pieces.size()];
    const auto bounds = unicode::graphemeBoundaries(text);
    const auto n = static_cast<std::int64_t>(bounds.size() - 1);
    std::vector<PlacedMention> placed;
    for (int i = 0; i < 6; ++i) {
      const auto a = static_cast<std::int64_t>(random() % static_cast<std::uint64_t>(n + 1));
      const auto b = static_cast<std::int64_t>(random() % static_cast<std::uint64_t>(n + 1));
      placed.push_back({"m" + std::to_string(i), std::min(a, b), std::max(a, b)});
    }
    SCOPED_TRACE("round " + std::to_string(round));
    const auto spans = AnnotatedText::layout(text);
    std::vector<std::int64_t> lineFeeds;
    for (std::int64_t i = 0; i < n; ++i)
      if (std::string_view(text).substr(bounds[static_cast<std::size_t>(i)], bounds[static_cast<std::size_t>(i) + 1] -
                                                                                 bounds[static_cast<std::size_t>(i)]) ==
          "\n")
        lineFeeds.push_back(i);
    std::vector<std::int64_t> breaks;
    for (const auto& span : spans)
      if (span.kind != kAnnotatedFolio) {
        ASSERT_EQ(span.end, span.start + 1);
        breaks.push_back(span.start);
      }
    ASSERT_EQ(breaks, lineFeeds);
    ASSERT_EQ(AnnotatedText::segments(text, placed, spans), pairwiseSegments(text, placed, spans));
  }
}

// `nested` mentions each inside the one before, and `single` mentions of one character each, on
// a page of `length` characters.
std::vector<PlacedMention> nestedMentions(std::int64_t length, std::int64_t nested, std::int64_t single) {
  std::vector<PlacedMention> out;
  for (std::int64_t i = 0; i < nested; ++i) out.push_back({"n" + std::to_string(i), i, length - i});
  for (std::int64_t i = 0; i < single; ++i) out.push_back({"s" + std::to_string(i), i % length, i % length + 1});
  return out;
}

// Segments name the mentions that cover them: mentions nested so deeply that the segments would
// name millions are refused for the bytes those names hold, wherever the pieces come from
// (mentions that start, mentions that end, layout breaks), while pages of any real shape are cut,
// however many times their mentions over the whole page are named.
TEST(AnnotatedText, SegmentsThatWouldNameFarTooManyMentionsAreRefused) {
  using Outcome = tests::RefusalRecorder::Outcome;
  struct Case {
    std::string name;
    std::string text;
    std::vector<PlacedMention> placed;
    Outcome outcome;
  };
  auto xs = [](std::int64_t length) { return std::string(static_cast<std::size_t>(length), 'x'); };
  const testkit::MentionPage sharingTheirStart = testkit::mentionsSharingTheirStart(2000);
  const testkit::MentionPage overShortLines = testkit::mentionsOverShortLines(500, 2000);
  const testkit::MentionPage fewOverShortLines = testkit::mentionsOverShortLines(4, 300);
  const testkit::MentionPage dense = testkit::denseMentionPage();
  const testkit::MentionPage denseTen = testkit::denseMentionPage(10);
  const std::vector<Case> cases = {
      {"a mention on every character, three deep", xs(3000), nestedMentions(3000, 3, 3000), Outcome::accepted},
      {"60 nested mentions", xs(400), nestedMentions(400, 60, 0), Outcome::accepted},
      {"180 nested mentions: 1.1 MB", xs(400), nestedMentions(400, 180, 0), Outcome::accepted},
      {"200 nested mentions: 1.3 MB", xs(400), nestedMentions(400, 200, 0), Outcome::refused},
      {"300 nested mentions", xs(800), nestedMentions(800, 300, 0), Outcome::refused},
      {"4,000 mentions over the whole page", xs(8000), std::vector<PlacedMention>(4000, {"w", 0, 8000}),
       Outcome::accepted},
      {"1,000 nested mentions", xs(2000), nestedMentions(2000, 1000, 0), Outcome::refused},
      {"2,000 nested mentions sharing their start", sharingTheirStart.text, sharingTheirStart.mentions,
       Outcome::refused},
      {"500 mentions over a page of 2,000 short lines", overShortLines.text, overShortLines.mentions, Outcome::refused},
      {"a dense page: 300 mentions on 60 lines, five over the whole page", dense.text, dense.mentions,
       Outcome::accepted},
      {"a dense page: 305 mentions on 60 lines, ten over the whole page", denseTen.text, denseTen.mentions,
       Outcome::accepted},
      {"four mentions over a page of 300 short lines", fewOverShortLines.text, fewOverShortLines.mentions,
       Outcome::accepted},
  };
  std::vector<Case> longPages;
  for (const std::int64_t lines : {90, 120, 200}) {
    auto page = testkit::denseMentionPage(10, testkit::MentionIds::service, lines);
    longPages.push_back({"a dense page of " + std::to_string(lines) + " lines with UUID ids, ten over the whole page",
                         std::move(page.text), std::move(page.mentions), Outcome::accepted});
  }
  struct Window {
    std::size_t bytes;
    std::size_t lineCharacters;
    int overWholeWindow;
    bool cjk;
  };
  for (const auto& w : {Window{200000, 70, 2, false}, Window{100000, 70, 3, false}, Window{50000, 70, 5, false},
                        Window{20000, 70, 10, false}, Window{100000, 25, 2, false}, Window{10000, 25, 10, false},
                        Window{3000, 40, 3, true}, Window{30000, 40, 5, true}, Window{180000, 40, 3, true},
                        Window{180000, 40, 10, true}}) {
    auto page = testkit::mentionWindow(w.bytes, w.lineCharacters, w.overWholeWindow, w.cjk);
    longPages.push_back({"a window of " + std::to_string(w.bytes) + " bytes of " +
                             (w.cjk ? "CJK" : std::to_string(w.lineCharacters) + "-character") + " lines, " +
                             std::to_string(w.overWholeWindow) + " mentions over the whole window",
                         std::move(page.text), std::move(page.mentions), Outcome::accepted});
  }
  tests::RefusalRecorder refusals;
  for (const std::vector<Case>* table : {&cases, &std::as_const(longPages)})
    for (const auto& c : *table) {
      SCOPED_TRACE(c.name);
      EXPECT_EQ(refusals.run([&] { AnnotatedText::segments(c.text, c.placed, AnnotatedText::layout(c.text)); }),
                c.outcome);
    }
}

// Each segment keeps its own copy of its text and of every id it names, so what the segments hold
// is counted in bytes before any is built: one long id over a page of many short lines, or a page
// of a great many short lines, is refused as too large, while dense pages with the service's ids
// (UUIDs) are cut.
TEST(AnnotatedText, SegmentsThatWouldHoldFarTooManyBytesAreRefused) {
  using Outcome = tests::RefusalRecorder::Outcome;
  struct Case {
    std::string name;
    testkit::MentionPage page;
    Outcome outcome;
  };
  auto lines = [](std::string_view line, std::int64_t count) {
    testkit::MentionPage page;
    for (std::int64_t i = 0; i < count; ++i) page.text.append(line).append("\n");
    return page;
  };
  const std::vector<Case> cases = {
      {"one mention with a 100,000-byte id over a page of 4,000 one-character lines",
       testkit::mentionsOverShortLines(1, 4000, 100000), Outcome::refused},
      {"one mention with a 2,000-byte id over a page of 300 one-character lines",
       testkit::mentionsOverShortLines(1, 300, 2000), Outcome::refused},
      {"a page of 300,000 one-character lines", lines("a", 300000), Outcome::refused},
      {"a page of 100,000 lines of seven characters", lines("abcdefg", 100000), Outcome::refused},
      {"a dense page with UUID ids, five mentions over the whole page",
       testkit::denseMentionPage(5, testkit::MentionIds::service), Outcome::accepted},
      {"a dense page with UUID ids, ten mentions over the whole page",
       testkit::denseMentionPage(10, testkit::MentionIds::service), Outcome::accepted},
      {"a register of 20,000 lines of 12 characters as one page", lines("12 s. 4 d. x", 20000), Outcome::accepted},
  };
  tests::RefusalRecorder refusals;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(refusals.run(
                  [&] { AnnotatedText::segments(c.page.text, c.page.mentions, AnnotatedText::layout(c.page.text)); }),
              c.outcome);
  }
}

// The bytes the process's data may grow by from now on before an allocation fails: the child of
// a death test sets it, so that a limit that no longer holds fails its row instead of taking the
// machine's memory. Mapped data counts too, as the sanitizers' allocator takes it.
void capDataGrowth(std::size_t bytes) {
  std::size_t dataKiB = 0;
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);)
    if (line.starts_with("VmData:")) dataKiB = std::stoul(line.substr(7));
  const rlimit cap{dataKiB * 1024 + bytes, dataKiB * 1024 + bytes};
  if (dataKiB == 0 || setrlimit(RLIMIT_DATA, &cap) != 0) {
    std::fprintf(stderr, "could not cap the data segment\n");
    std::_Exit(3);
  }
}

// Built before it is counted, one long id copied into the thousands of pieces of a page of short
// lines would take 8 GB: the page is cut in a child allowed 256 MiB more, which exits 0 only when
// the page is refused.
TEST(AnnotatedText, APageThatWouldHoldGigabytesIsRefusedWithinBoundedMemory) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const testkit::MentionPage page = testkit::mentionsOverShortLines(1, 4000, 1000000);
  EXPECT_EXIT(
      {
        capDataGrowth(std::size_t{256} << 20);
        tests::RefusalRecorder refusals;
        try {
          const auto outcome = refusals.run(
              [&] { AnnotatedText::segments(page.text, page.mentions, AnnotatedText::layout(page.text)); });
          std::_Exit(outcome == tests::RefusalRecorder::Outcome::refused ? 0 : 1);
        } catch (const std::bad_alloc&) {
          std::fprintf(stderr, "cutting the page ran out of the memory it was allowed\n");
          std::_Exit(2);
        }
      },
      ::testing::ExitedWithCode(0), "");
}

// The count the limit judges is what the segments really take from the allocator: every block
// they hold, sized from what each string and list asked for as glibc's allocator sizes its blocks
// (the request and an 8-byte header, rounded up to 16, at least 32), against the count made
// before they were built. A string of up to 15 bytes keeps them inside itself.
TEST(AnnotatedText, TheCountedBytesAreTheBytesTheSegmentsHold) {
  auto block = [](std::size_t request) { return std::max<std::size_t>(32, (request + 8 + 15) / 16 * 16); };
  auto heldBy = [&](const std::string& s) { return s.capacity() > 15 ? block(s.capacity() + 1) : 0; };
  const std::vector<testkit::MentionPage> pages = {
      testkit::denseMentionPage(),
      testkit::denseMentionPage(10, testkit::MentionIds::service, 120),
      testkit::mentionWindow(20000, 70, 3),
      testkit::mentionWindow(6000, 40, 5, true),
      testkit::mentionsOverShortLines(3, 300, 40),
      {"a\r\nbc e\u0301 " + std::string(40, 'x') + "\n\n7\n", {{"m", 0, 5}, {std::string(30, 'i'), 2, 50}}},
  };
  for (std::size_t i = 0; i < pages.size(); ++i) {
    SCOPED_TRACE("page " + std::to_string(i));
    const auto& page = pages[i];
    const auto spans = AnnotatedText::layout(page.text);
    const std::size_t counted = detail::segmentHeldBytes(page.text, page.mentions, spans);
    const auto segments = AnnotatedText::segments(page.text, page.mentions, spans);
    std::size_t really = block(segments.capacity() * sizeof(TextSegment));
    for (const auto& segment : segments) {
      really += heldBy(segment.text);
      if (segment.mentionIds.capacity()) really += block(segment.mentionIds.capacity() * sizeof(std::string));
      for (const auto& id : segment.mentionIds) really += heldBy(id);
    }
    EXPECT_EQ(counted, really);
  }
}

}  // namespace
}  // namespace orvale::api
