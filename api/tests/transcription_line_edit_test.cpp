// Accepting a reading alternative: the text, the marks and the other alternatives afterwards.

#include <gtest/gtest.h>

#include <limits>

#include "orvale/api/transcription_models.hpp"

namespace orvale::api {
namespace {

// Checks TranscriptionLine::applying, which puts the given option in place of one alternative's
// stretch of text and returns a new line. That line has source "user", its marks moved, widened or
// dropped, and the alternatives that overlap the stretch removed. LineEditMark keeps only what a
// case varies, lineEditAnnotation fills in the rest of an annotation, and lineEditLine builds the
// line. Offsets count Unicode scalars, and kLineEditMax drives the cases where shifts must
// saturate.
constexpr std::int64_t kLineEditMax = std::numeric_limits<std::int64_t>::max();

// A mark reduced to what the cases vary. Its reading decides whether applying touches it at all.
struct LineEditMark {
  std::int64_t start;
  std::int64_t end;
  std::optional<bool> needsReview = std::nullopt;
  std::string reading = "diplomatic";
};

TranscriptionAnnotation lineEditAnnotation(const LineEditMark& m) {
  return {.id = "m",
          .kind = "k",
          .reading = m.reading,
          .start = m.start,
          .end = m.end,
          .typeId = std::nullopt,
          .source = "kraken",
          .needsReview = m.needsReview};
}

// The option list is never read by the cases: applying takes the replacement text as given.
ReadingAlternative lineEditAlternative(std::int64_t start, std::int64_t end) { return {start, end, {"x"}}; }

TranscriptionLine lineEditLine(std::string text, std::vector<ReadingAlternative> alternatives,
                               const std::vector<LineEditMark>& marks = {}) {
  TranscriptionLine line;
  line.id = "l";
  line.text = std::move(text);
  line.source = "kraken";
  line.alternatives = std::move(alternatives);
  for (const auto& m : marks) line.annotations.push_back(lineEditAnnotation(m));
  // These are set to values other than the defaults, so the comparisons show that applying leaves
  // them alone.
  line.expandedText = "unchanged";
  line.confidence = 0.7;
  return line;
}

// One row. An empty text means the line must come back equal to the input.
struct LineEditCase {
  std::string name;
  TranscriptionLine line;
  std::int64_t index;
  std::string option;
  // None: the line comes back unchanged, source included.
  std::optional<std::string> text;
  std::vector<LineEditMark> marks = {};
  std::vector<ReadingAlternative> alternatives = {};
};

TEST(TranscriptionLineApplying, ReplacesTheStretchAndRealignsMarksAndAlternatives) {
  // In the worked example "dñs" is three scalars, so 0–3 covers it. "dominus" is seven, which
  // moves later offsets by four, so the mark 4–10 on "noster" becomes 8–14. Any index or stretch
  // out of range, empty or negative returns the line unchanged.
  const std::vector<LineEditCase> cases = {
      {"the worked example",
       lineEditLine("d\u00F1s noster", {{0, 3, {"dominus", "deus"}}}, {{4, 10}}),
       0,
       "dominus",
       "dominus noster",
       {{8, 14}}},
      {"an index equal to the count", lineEditLine("abc", {lineEditAlternative(0, 1)}), 1, "x", std::nullopt},
      {"a negative index", lineEditLine("abc", {lineEditAlternative(0, 1)}), -1, "x", std::nullopt},
      {"an end past the text", lineEditLine("abc", {lineEditAlternative(1, 4)}), 0, "x", std::nullopt},
      {"start equal to end", lineEditLine("abc", {lineEditAlternative(1, 1)}), 0, "x", std::nullopt},
      {"a negative start", lineEditLine("abc", {lineEditAlternative(-1, 1)}), 0, "x", std::nullopt},
      {"the option need not be one of the options", lineEditLine("abc", {lineEditAlternative(1, 2)}), 0, "ZZ", "aZZc"},
      {"an empty option deletes the stretch and a mark inside it",
       lineEditLine("abcdef", {lineEditAlternative(1, 4)}, {{2, 3}, {4, 6}}),
       0,
       "",
       "aef",
       {{1, 3}}},
      {"marks at the edges of the stretch",
       lineEditLine("abcdef", {lineEditAlternative(2, 4)}, {{0, 2}, {4, 6, false}, {4, 4}, {2, 2}}),
       0,
       "XYZ",
       "abXYZef",
       {{0, 2}, {5, 7, false}, {2, 2}}},
      {"overlapping marks stretch over the option and are flagged",
       lineEditLine("abcdef", {lineEditAlternative(2, 4)}, {{1, 5}, {3, 3}}),
       0,
       "VWXYZ",
       "abVWXYZef",
       {{1, 8, true}, {2, 7, true}}},
      {"a mark in another reading is untouched",
       lineEditLine("abcdef", {lineEditAlternative(0, 4)}, {{1, 5, std::nullopt, "expanded"}}),
       0,
       "",
       "ef",
       {{1, 5, std::nullopt, "expanded"}}},
      {"offsets count scalars: e and a combining accent are two",
       lineEditLine("e\u0301tude", {lineEditAlternative(1, 2)}, {{2, 6}}),
       0,
       "\u0300\u0300",
       "e\u0300\u0300tude",
       {{3, 7}}},
      {"an overlapping alternative goes, one at the end moves, one before stays",
       lineEditLine("abcdefgh", {lineEditAlternative(0, 1), lineEditAlternative(3, 5), lineEditAlternative(4, 6),
                                 lineEditAlternative(5, 7), lineEditAlternative(2, 3)}),
       1,
       "X",
       "abcXfgh",
       {},
       {lineEditAlternative(0, 1), lineEditAlternative(4, 6), lineEditAlternative(2, 3)}},
      {"an empty alternative at the start of the stretch stays, one inside goes",
       lineEditLine("abcdef", {lineEditAlternative(1, 3), lineEditAlternative(1, 1), lineEditAlternative(2, 2)}),
       0,
       "XY",
       "aXYdef",
       {},
       {lineEditAlternative(1, 1)}},
      {"shifts saturate at the largest integer",
       lineEditLine("abc", {lineEditAlternative(0, 1), lineEditAlternative(kLineEditMax - 1, kLineEditMax)},
                    {{1, kLineEditMax}}),
       0,
       "XYZ",
       "XYZbc",
       {{3, kLineEditMax}},
       {lineEditAlternative(kLineEditMax, kLineEditMax)}},
  };
  // Marks that end at the stretch's start stay, and so do empty marks at its start. Marks starting
  // at its end shift and keep their flag. An empty mark at its end is dropped, as is a mark inside
  // a stretch that is deleted outright. Overlapping marks widen over the option and get
  // needsReview true. Marks of another reading are untouched.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // In the last case the shift is +2. The alternative max−1..max becomes max..max and is kept.
    // The mark 1..max starts at the stretch's end, so it becomes 3..max with no flag.
    TranscriptionLine result = c.line.applying(c.index, c.option);
    if (!c.text) {
      EXPECT_EQ(result, c.line);
      continue;
    }
    // Built from the input, so any field not set below, such as expandedText and confidence, must
    // come through unchanged.
    TranscriptionLine expected = c.line;
    expected.text = *c.text;
    // Every change made by applying sets the source to "user".
    expected.source = "user";
    expected.annotations.clear();
    for (const auto& m : c.marks) expected.annotations.push_back(lineEditAnnotation(m));
    expected.alternatives = c.alternatives;
    EXPECT_EQ(result, expected);
  }
}

TEST(TranscriptionLineApplying, SaturatedMarksThatCollapseAreDropped) {
  // {max-1, max} shifted by 2 saturates to {max, max}: empty, so dropped by the usual rule.
  TranscriptionLine line = lineEditLine("abc", {lineEditAlternative(0, 1)}, {{kLineEditMax - 1, kLineEditMax}});
  EXPECT_TRUE(line.applying(0, "XYZ").annotations.empty());
  // A shift down near the smallest integer cannot happen: starts below the stretch stay put.
  TranscriptionLine low =
      lineEditLine("abc", {lineEditAlternative(1, 3)}, {{std::numeric_limits<std::int64_t>::min(), 2}});
  auto applied = low.applying(0, "");
  ASSERT_EQ(applied.annotations.size(), 1u);
  EXPECT_EQ(applied.annotations[0].start, std::numeric_limits<std::int64_t>::min());
  // The mark overlaps the deleted stretch 1–3, so its end is cut back to 1 and it is flagged,
  // while its start stays at the minimum.
  EXPECT_EQ(applied.annotations[0].end, 1);
  EXPECT_EQ(applied.annotations[0].needsReview, true);
}

TEST(TranscriptionLineApplying, LeavesTheReceiverAlone) {
  TranscriptionLine line = lineEditLine("abc", {lineEditAlternative(0, 1)}, {{1, 2}});
  TranscriptionLine copy = line;
  (void)line.applying(0, "XYZ");
  // applying returns a new line, and the line it was called on still compares equal to its copy.
  EXPECT_EQ(line, copy);
}

}  // namespace
}  // namespace orvale::api
