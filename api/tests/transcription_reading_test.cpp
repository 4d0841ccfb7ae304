// Reading text of transcribed lines and pages: types, styles, runs, hidden spans, reading
// order, blocks and the plain-text copy.

#include <optional>
#include <stdexcept>

#include <gtest/gtest.h>

#include "orvale/api/transcription_reading.hpp"
#include "orvale/testing/reply_shapes.hpp"
#include "refusal_recorder.hpp"

namespace orvale::api {
namespace {

using ReadingStyle = TranscriptionReadingStyle;
using ReadingKind = TranscriptionReadingBlock::Kind;

// Builds a user mark over [start, end) of the given reading, diplomatic unless told otherwise. Its
// id is kind plus start, so two marks of one kind at one start share an id.
TranscriptionAnnotation readingMark(std::string kind, std::int64_t start, std::int64_t end,
                                    std::optional<std::string> typeId = std::nullopt,
                                    std::string reading = "diplomatic",
                                    std::optional<bool> needsReview = std::nullopt) {
  return {.id = kind + std::to_string(start),
          .kind = kind,
          .reading = std::move(reading),
          .start = start,
          .end = end,
          .typeId = std::move(typeId),
          .source = "user",
          .needsReview = needsReview};
}

TranscriptionLine readingLine(std::string id, std::string text, std::vector<TranscriptionAnnotation> marks = {}) {
  TranscriptionLine line;
  line.id = std::move(id);
  line.text = std::move(text);
  line.annotations = std::move(marks);
  return line;
}

// A run flattened for comparison: text and typeId become plain strings through str(), and the
// marks are kept only as a count.
struct RunShape {
  std::int64_t start;
  std::int64_t end;
  std::string text;
  std::string typeId;
  std::size_t marks;
  bool operator==(const RunShape&) const = default;
};

// Works for any range whose elements have start, end, text, typeId and marks, whether from
// textRuns or from a reading line's runs.
template <typename Runs>
std::vector<RunShape> shapes(const Runs& runs) {
  std::vector<RunShape> out;
  for (const auto& r : runs) out.push_back({r.start, r.end, r.text.str(), r.typeId.str(), r.marks.size()});
  return out;
}

TEST(TranscriptionReading, TextTypesMergeAndShow) {
  // There are six default types, and index 2 is the catchword / signature type.
  ASSERT_EQ(TranscriptionTextTypes::defaults().size(), 6u);
  EXPECT_EQ(TranscriptionTextTypes::defaults()[2].name, "Catchword / signature");
  EXPECT_TRUE(TranscriptionTextTypes::builtin().contains("CustomZone"));

  // Custom types merge by id into the defaults. The MarginTextZone entry renames the default at
  // index 3. The two Rubric entries collapse into one appended entry, and the later name wins, so
  // 6 defaults plus 1 gives 7.
  auto merged = TranscriptionTextTypes::merged(
      {{"MarginTextZone", "Gloss", "g", "t"}, {"Rubric", "Rubric", "r", "t"}, {"Rubric", "Rubric 2", "r2", "t"}});
  ASSERT_EQ(merged.size(), 7u);
  EXPECT_EQ(merged[3].name, "Gloss");
  EXPECT_EQ(merged[6].name, "Rubric 2");

  // Case by case for this set: NumberingZone is hidden even though it is named, MarginTextZone
  // shows because it is named, CustomZone is hidden when not named, and MainZone shows with an
  // empty set.
  const std::set<std::string> visible{"NumberingZone", "MarginTextZone"};
  EXPECT_FALSE(TranscriptionTextTypes::isVisible("NumberingZone", visible));
  EXPECT_TRUE(TranscriptionTextTypes::isVisible("MainZone", {}));
  EXPECT_TRUE(TranscriptionTextTypes::isVisible("MarginTextZone", visible));
  EXPECT_FALSE(TranscriptionTextTypes::isVisible("CustomZone", visible));
}

TEST(TranscriptionReading, EffectiveTypesAndStyles) {
  struct Case {
    std::string name;
    std::string typeId;
    std::string zoneType;
    std::string expected;
  };
  // A non-empty typeId wins over the zone. Without one, a known zone such as NumberingZone is
  // used, and any other zone falls back to MainZone.
  for (const auto& c : std::vector<Case>{{"a type id wins", "Rubric", "MarginTextZone", "Rubric"},
                                         {"an unknown zone gives main", "", "Weird", "MainZone"},
                                         {"a default zone", "", "NumberingZone", "NumberingZone"}}) {
    SCOPED_TRACE(c.name);
    TranscriptionLine line = readingLine("l", "12");
    line.typeId = c.typeId;
    line.zoneType = c.zoneType;
    EXPECT_EQ(line.effectiveTypeId(), c.expected);
  }
  TranscriptionLine numbering = readingLine("l", "12");
  numbering.typeId = "";
  numbering.zoneType = "NumberingZone";
  // A line whose whole type is NumberingZone reads as empty text, even with NumberingZone in the
  // set.
  EXPECT_EQ(numbering.visibleText(ReadingStyle::diplomatic, {"NumberingZone"}), "");

  // The diplomatic text "dns" carries a diplomatic type mark X on [0,1) and an expanded type mark
  // Y on [0,3).
  TranscriptionLine line =
      readingLine("l", "dns", {readingMark("type", 0, 1, "X"), readingMark("type", 0, 3, "Y", "expanded")});
  line.expandedText = "dominus";
  EXPECT_EQ(line.effectiveStyle(ReadingStyle::expanded), ReadingStyle::expanded);
  // In the expanded style, offsets count into "dominus". Run [0,3) is "dom" under Y with its one
  // mark, and [3,7) is "inus" in the line's own type; the diplomatic X mark plays no part.
  EXPECT_EQ(line.readingText(ReadingStyle::expanded), "dominus");
  EXPECT_EQ(shapes(line.textRuns(ReadingStyle::expanded)),
            (std::vector<RunShape>{{0, 3, "dom", "Y", 1}, {3, 7, "inus", "MainZone", 0}}));
  // A diplomatic mark needing review falls back to the diplomatic text and its marks.
  line.annotations.push_back(readingMark("gap", 2, 3, std::nullopt, "diplomatic", true));
  EXPECT_EQ(line.effectiveStyle(ReadingStyle::expanded), ReadingStyle::diplomatic);
  // The runs now cover "dns": d under X, n plain, and s carrying the gap mark but still MainZone,
  // because a gap mark is not a type mark.
  EXPECT_EQ(shapes(line.textRuns(ReadingStyle::expanded)),
            (std::vector<RunShape>{{0, 1, "d", "X", 1}, {1, 2, "n", "MainZone", 0}, {2, 3, "s", "MainZone", 1}}));
  // An empty expandedText on its own also forces the diplomatic style, with no review mark
  // present.
  line.expandedText.clear();
  line.annotations.pop_back();
  EXPECT_EQ(line.effectiveStyle(ReadingStyle::expanded), ReadingStyle::diplomatic);
  // Raw style names match only in their exact case.
  EXPECT_EQ(fromRaw<TranscriptionReadingStyle>("expanded"), ReadingStyle::expanded);
  EXPECT_EQ(fromRaw<TranscriptionReadingStyle>("Expanded"), std::nullopt);
}

TEST(TranscriptionReading, RunsCutAtMarks) {
  struct Case {
    std::string name;
    TranscriptionLine line;
    std::vector<RunShape> runs;
  };
  // Marks are clamped to the text: X on [-4,2) acts as [0,2) and k on [1,99) as [1,3). That gives
  // cuts at 0, 1, 2 and 3, so a has X with 1 mark, b has X with 2 marks, and c has 1 mark. A start
  // past its end still cuts at 1 and 3 but covers no run. A type mark without a type counts as a
  // mark yet gives back the line's type.
  const std::vector<Case> cases = {
      {"no marks: one run", readingLine("l", "abc"), {{0, 3, "abc", "MainZone", 0}}},
      {"empty text: no runs", readingLine("l", "", {readingMark("type", 0, 4, "X")}), {}},
      {"marks clamped into the text",
       readingLine("l", "abc", {readingMark("type", -4, 2, "X"), readingMark("k", 1, 99)}),
       {{0, 1, "a", "X", 1}, {1, 2, "b", "X", 2}, {2, 3, "c", "MainZone", 1}}},
      {"a start past the end cuts but covers nothing",
       readingLine("l", "abcd", {readingMark("type", 3, 1, "X")}),
       {{0, 1, "a", "MainZone", 0}, {1, 3, "bc", "MainZone", 0}, {3, 4, "d", "MainZone", 0}}},
      {"the last covering type mark wins",
       readingLine("l", "abcd", {readingMark("type", 0, 4, "X"), readingMark("type", 1, 3, "Y")}),
       {{0, 1, "a", "X", 1}, {1, 3, "bc", "Y", 2}, {3, 4, "d", "X", 1}}},
      {"the last covering type mark without a type gives the line's",
       readingLine("l", "abcd", {readingMark("type", 0, 4, "X"), readingMark("type", 1, 3)}),
       {{0, 1, "a", "X", 1}, {1, 3, "bc", "MainZone", 2}, {3, 4, "d", "X", 1}}},
      {"offsets count scalars",
       readingLine("l", "e\u0301\U0001F600x", {readingMark("type", 1, 3, "X")}),
       {{0, 1, "e", "MainZone", 0}, {1, 3, "\u0301\U0001F600", "X", 1}, {3, 4, "x", "MainZone", 0}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // In the last case the text is e, a combining mark, an emoji and x, which are four scalars. So
    // [1,3) takes the combining mark and the emoji apart from their e: offsets count code points,
    // not bytes or graphemes.
    EXPECT_EQ(shapes(c.line.textRuns(ReadingStyle::diplomatic)), c.runs);
  }
}

TEST(TranscriptionReading, RunMarksAreTheCoveringMarksInLineOrder) {
  // Up to 64 marks a run notes which of them cover it by bits, beyond that by indexes.
  for (int count : {1, 63, 64, 65, 70}) {
    SCOPED_TRACE(count);
    std::vector<TranscriptionAnnotation> marks;
    // Mark i starts at i mod 7 and ends at 40 minus i mod 5, so the spans overlap in many ways.
    // The counts 63, 64, 65 and 70 straddle the 64-mark switch.
    for (int i = 0; i < count; ++i) marks.push_back(readingMark("k", i % 7, 40 - i % 5));
    // An expanded mark over the whole line is inserted in the middle. It must appear in no
    // diplomatic run, and the marks after it must still come out in line order.
    marks.insert(marks.begin() + count / 2, readingMark("k", 0, 40, std::nullopt, "expanded"));
    const TranscriptionLine line = readingLine("l", std::string(40, 'x'), marks);
    for (const auto& run : line.textRuns(ReadingStyle::diplomatic)) {
      std::vector<TranscriptionAnnotation> expected;
      // The expected marks are found by brute force: every diplomatic mark whose span contains the
      // run, in line order.
      for (const auto& mark : marks)
        if (mark.reading == "diplomatic" && mark.start <= run.start && mark.end >= run.end) expected.push_back(mark);
      // The marks are checked by iteration, then by size and indexing of the last, then as equal
      // to marks built straight from the expected list.
      EXPECT_EQ(std::vector<TranscriptionAnnotation>(run.marks.begin(), run.marks.end()), expected);
      ASSERT_EQ(run.marks.size(), expected.size());
      if (!expected.empty()) {
        EXPECT_EQ(run.marks[expected.size() - 1], expected.back());
      }
      EXPECT_EQ(run.marks, TranscriptionRunMarks(expected));
    }
  }
  // Equality compares the marks themselves, not only their count; these two differ only in end.
  EXPECT_NE(TranscriptionRunMarks({readingMark("k", 0, 1)}), TranscriptionRunMarks({readingMark("k", 0, 2)}));
  // A default-built set equals one built from an empty list.
  EXPECT_EQ(TranscriptionRunMarks(), TranscriptionRunMarks(std::vector<TranscriptionAnnotation>{}));
}

TEST(TranscriptionReading, HiddenRunsLeaveOneSpaceWhereNeeded) {
  struct Case {
    std::string name;
    std::string text;
    std::int64_t hiddenStart;
    std::int64_t hiddenEnd;
    std::string expected;
  };
  // A hidden NumberingZone span leaves one space when visible characters sit on both sides, so
  // "a12b" hiding [1,3) reads "a b". No space is added when a space or a U+2028 line separator
  // already borders the span, nor at either end of the line. An empty span [0,0) hides nothing.
  const std::vector<Case> cases = {
      {"a|hidden|b", "a12b", 1, 3, "a b"},
      {"a space already there", "a 12b", 2, 4, "a b"},
      {"a line break already there",
       "a\u2028"
       "12b",
       2, 4, "a\u2028b"},
      {"hidden first", "12b", 0, 2, "b"},
      {"hidden last", "a12", 1, 3, "a"},
      {"nothing hidden", "a12b", 0, 0, "a12b"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TranscriptionLine line =
        readingLine("l", c.text, {readingMark("type", c.hiddenStart, c.hiddenEnd, "NumberingZone")});
    // With an empty set, the NumberingZone mark stays hidden.
    EXPECT_EQ(line.visibleText(ReadingStyle::diplomatic, {}), c.expected);
  }
}

TEST(TranscriptionReading, LinesAreReadColumnByColumnTopDown) {
  // When top is given, the boundary gets the points (0, top+5), (1, top) and a one-value point;
  // with boundary false, the baseline gets them instead. top is therefore the smallest second
  // coordinate among them.
  auto at = [](std::string id, std::int64_t column, std::optional<double> top, std::int64_t order,
               bool boundary = true) {
    TranscriptionLine line = readingLine(std::move(id), "x");
    line.column = column;
    line.order = order;
    if (top) (boundary ? line.boundary : line.baseline) = {{0, *top + 5}, {1, *top}, {2}};
    return line;
  };
  TranscriptionPage page;
  // Column 0 comes before column 1 whatever the tops, so right-top at 10 is read last. In column
  // 0, lines go by top: baseline at 50 is read from its baseline points, and the three at 100 go
  // by order (2 before 5) and then by id, putting a before b. no-points lands between tops 100 and
  // 200, and the two é at 300 follow left-low.
  page.lines = {at("right-top", 1, 10, 0),
                at("left-low", 0, 200, 1),
                at("b", 0, 100, 5),
                at("a", 0, 100, 5),
                at("equal-top-first", 0, 100, 2),
                at("no-points", 0, std::nullopt, 150),
                at("baseline", 0, 50, 9, false),
                at("e\u0301", 0, 300, 0),
                at("\u00E9", 0, 300, 0)};
  std::vector<std::string> ids;
  for (const auto& line : page.orderedLines()) ids.push_back(line.id);
  // The two spellings of é are one id once composed, so they keep their input order.
  EXPECT_EQ(ids, (std::vector<std::string>{"baseline", "equal-top-first", "a", "b", "no-points", "left-low", "e\u0301",
                                           "\u00E9", "right-top"}));
}

TEST(TranscriptionReading, BlocksGatherGapsAndCopy) {
  // Labels are "L" plus the canvas, so every block's label shows which canvases it came from.
  auto label = [](std::int64_t canvas) { return "L" + std::to_string(canvas); };
  TranscriptionPage four;
  four.canvas = 4;
  four.lines = {readingLine("2", "second"), readingLine("1", "first")};
  four.lines[0].order = 2;
  four.lines[1].order = 1;
  TranscriptionPage hidden;
  hidden.canvas = 6;
  hidden.lines = {readingLine("n", "12", {readingMark("type", 0, 2, "NumberingZone")}), readingLine("s", " \t")};
  TranscriptionPage empty;
  empty.canvas = 8;
  // Pages exist for canvases 4, 6 and 8. Page 4 has two lines out of order, page 6 only a
  // NumberingZone line and a whitespace line, and page 8 no lines at all.
  const std::vector<TranscriptionPage> pages = {four, hidden, empty};

  // Canvases 3 and 5 have no page and become gap blocks from and to themselves, with canvas 4's
  // text block between them. The lines come sorted by order, so "first" leads.
  auto blocks = TranscriptionReader::blocks(pages, {3, 4, 5}, ReadingStyle::diplomatic, {}, label);
  ASSERT_EQ(blocks.size(), 3u);
  EXPECT_EQ(blocks[0], (TranscriptionReadingBlock{ReadingKind::gap, 3, 3, "L3", {}}));
  EXPECT_EQ(blocks[1].kind, ReadingKind::text);
  EXPECT_EQ(blocks[1].label, "L4");
  ASSERT_EQ(blocks[1].lines.size(), 2u);
  EXPECT_EQ(blocks[1].lines[0].text, "first");
  EXPECT_EQ(blocks[2], (TranscriptionReadingBlock{ReadingKind::gap, 5, 5, "L5", {}}));

  // Canvas 7 has no page and canvas 8 a page without lines. Both count as gaps, and the neighbours
  // merge into one block from 7 to 8, labelled with an en dash.
  EXPECT_EQ(TranscriptionReader::blocks(pages, {7, 8}, ReadingStyle::diplomatic, {}, label),
            (std::vector<TranscriptionReadingBlock>{{ReadingKind::gap, 7, 8, "L7\u2013L8", {}}}));

  // Canvas 6 holds only hidden or blank text, so it becomes a hidden block rather than a text
  // block. Canvas 4 asked for twice gives two text blocks, in request order.
  blocks = TranscriptionReader::blocks(pages, {6, 4, 4}, ReadingStyle::diplomatic, {}, label);
  ASSERT_EQ(blocks.size(), 3u);
  EXPECT_EQ(blocks[0], (TranscriptionReadingBlock{ReadingKind::hidden, 6, 6, "L6", {}}));
  // Lines join with newlines and blocks with a blank line. The hidden block adds nothing, and the
  // second member lists the canvases of the copied text blocks, 4 twice.
  EXPECT_EQ(TranscriptionReader::copyText(blocks, false),
            (TranscriptionReader::Copy{"first\nsecond\n\nfirst\nsecond", {4, 4}}));
  // With true, the lines of a block are joined by single spaces instead.
  EXPECT_EQ(TranscriptionReader::copyText(blocks, true),
            (TranscriptionReader::Copy{"first second\n\nfirst second", {4, 4}}));
  // No blocks give a default, empty copy.
  EXPECT_EQ(TranscriptionReader::copyText({}, true), (TranscriptionReader::Copy{}));
}

TEST(TranscriptionReading, VisibleRunsOnlyReachTheReadingLine) {
  TranscriptionPage page;
  page.canvas = 0;
  // A NumberingZone span hides "12" in "a12b".
  page.lines = {readingLine("l", "a12b", {readingMark("type", 1, 3, "NumberingZone")})};
  auto blocks =
      TranscriptionReader::blocks({page}, {0}, ReadingStyle::diplomatic, {}, [](std::int64_t) { return "1r"; });
  ASSERT_EQ(blocks.size(), 1u);
  ASSERT_EQ(blocks[0].lines.size(), 1u);
  // The reading text gets the joining space, yet the runs keep the line's own offsets, [0,1) and
  // [3,4). The inserted space has no run of its own.
  EXPECT_EQ(blocks[0].lines[0].text, "a b");
  EXPECT_EQ(shapes(blocks[0].lines[0].runs),
            (std::vector<RunShape>{{0, 1, "a", "MainZone", 0}, {3, 4, "b", "MainZone", 0}}));

  // The runs a reading line keeps are the line's own runs, marks and all.
  TranscriptionLine marked = readingLine("m", "ab12cd",
                                         {readingMark("note", 0, 6), readingMark("type", 2, 4, "NumberingZone"),
                                          readingMark("note", 1, 5), readingMark("x", 0, 6, {}, "expanded")});
  page.lines = {marked};
  blocks = TranscriptionReader::blocks({page}, {0}, ReadingStyle::diplomatic, {}, [](std::int64_t) { return "1r"; });
  ASSERT_EQ(blocks.size(), 1u);
  ASSERT_EQ(blocks[0].lines.size(), 1u);
  // In "ab12cd", notes cover [0,6) and [1,5), the type mark hides [2,4), and the expanded x is not
  // in the diplomatic reading. That gives runs [0,1), [1,2), [2,4), [4,5) and [5,6). Dropping the
  // hidden one leaves four, and the second, [1,2), names both notes.
  std::vector<TranscriptionTextRun> visibleRuns;
  for (auto& run : marked.textRuns(ReadingStyle::diplomatic))
    if (run.typeId != "NumberingZone") visibleRuns.push_back(run);
  EXPECT_EQ(std::vector<TranscriptionTextRun>(blocks[0].lines[0].runs.begin(), blocks[0].lines[0].runs.end()),
            visibleRuns);
  EXPECT_EQ(blocks[0].lines[0].runs[1].marks.size(), 2u);
}

TEST(TranscriptionReading, ReadingValuesOutliveThePagesAndBlocksTheyCameFrom) {
  // Runs, texts and marks share storage; every copy must keep it alive on its own.
  std::optional<TranscriptionReadingBlock> block;
  std::optional<TranscriptionTextRun> run;
  {
    TranscriptionLine line = readingLine(
        "l", "abc d\u00E9f ghi",
        {readingMark("note", 0, 7), readingMark("type", 4, 7, "Gloss"), readingMark("type", 8, 11, "NumberingZone")});
    // In "abc déf ghi" (11 scalars), a note covers [0,7), Gloss types [4,7) and NumberingZone
    // hides [8,11). The line's own type is Rubric.
    line.typeId = "Rubric";
    TranscriptionPage page;
    page.canvas = 2;
    page.lines = {line};
    // Rubric and Gloss are named as shown, so only the numbering span drops out.
    auto blocks = TranscriptionReader::blocks({page}, {2}, ReadingStyle::diplomatic, {"Rubric", "Gloss"},
                                              [](std::int64_t) { return std::string("2r"); });
    ASSERT_EQ(blocks.size(), 1u);
    block = blocks[0];
    ASSERT_EQ(block->lines.size(), 1u);
    // These copies are taken inside the scope, and the line, page and blocks they came from are
    // destroyed at its end.
    run = block->lines[0].runs[1];
  }
  const TranscriptionReadingLine& line = block->lines[0];
  // The trailing space stays because the hidden span is last: no joining space is needed, and the
  // space before the span is the line's own.
  EXPECT_EQ(line.text, "abc d\u00E9f ");
  // The runs are "abc " in Rubric with the note, "déf" in Gloss with the note and its type mark,
  // and " " before the hidden span with no mark, since the note ends at 7.
  EXPECT_EQ(
      shapes(line.runs),
      (std::vector<RunShape>{{0, 4, "abc ", "Rubric", 1}, {4, 7, "d\u00E9f", "Gloss", 2}, {7, 8, " ", "Rubric", 0}}));
  // Once the block is dropped too, the run copy is the only holder of its text and marks.
  block.reset();
  EXPECT_EQ(run->text, "d\u00E9f");
  EXPECT_EQ(run->typeId, "Gloss");
  ASSERT_EQ(run->marks.size(), 2u);
  EXPECT_EQ(run->marks[0], readingMark("note", 0, 7));
  EXPECT_EQ(run->marks[1], readingMark("type", 4, 7, "Gloss"));
}

// A line of `length` characters with `nested` marks each inside the one before, and `single`
// marks of one character each.
TranscriptionLine markedLine(std::int64_t length, std::int64_t nested, std::int64_t single) {
  // Nested mark i covers [i, length - i), and single mark i covers the one character at i mod
  // length. n nested marks give runs naming 1, 2, …, n, …, 2, 1 marks, n² names in all: 64 gives
  // 4,096, 100 gives 10,000, 300 gives 90,000 and 2,000 gives 4,000,000.
  std::vector<TranscriptionAnnotation> marks;
  for (std::int64_t i = 0; i < nested; ++i) marks.push_back(readingMark("n", i, length - i));
  for (std::int64_t i = 0; i < single; ++i) marks.push_back(readingMark("s", i % length, i % length + 1));
  return readingLine("l", std::string(static_cast<std::size_t>(length), 'x'), std::move(marks));
}

// Runs name the marks that cover them: marks nested so deeply that they would name millions are
// refused, while lines of any real shape are cut. The reading blocks keep a line past the limits
// as its text alone, noted in the refusal log.
TEST(TranscriptionReading, LinesWhoseRunsWouldNameFarTooManyMarksAreRefused) {
  using Outcome = tests::RefusalRecorder::Outcome;
  struct Case {
    std::string name;
    TranscriptionLine line;
    Outcome outcome;
  };
  const std::vector<Case> cases = {
      {"a long line with a mark on every character, three deep", markedLine(400, 3, 400), Outcome::accepted},
      {"64 nested marks", markedLine(200, 64, 0), Outcome::accepted},
      {"100 nested marks", markedLine(400, 100, 0), Outcome::accepted},
      {"300 nested marks", markedLine(800, 300, 0), Outcome::refused},
      {"as many marks as the cap", markedLine(2000, 0, static_cast<std::int64_t>(kMaximumMarksPerLine)),
       Outcome::accepted},
      {"more marks than the cap", markedLine(2000, 0, static_cast<std::int64_t>(kMaximumMarksPerLine) + 1),
       Outcome::refused},
      {"2,000 nested marks", markedLine(4000, 2000, 0), Outcome::refused},
  };
  // The recorder reports whether a call was refused and counts the lines written to the refusal
  // log.
  tests::RefusalRecorder refusals;
  const TranscriptionPage page{.canvas = 1, .label = "1", .lines = {}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // textRuns alone gives the case's outcome, while the same line inside blocks must never make
    // the whole call refused.
    EXPECT_EQ(refusals.run([&] { c.line.textRuns(ReadingStyle::diplomatic); }), c.outcome);
    TranscriptionPage withLine = page;
    withLine.lines = {c.line};
    const std::size_t logged = refusals.lineCount();
    std::vector<TranscriptionReadingBlock> blocks;
    EXPECT_EQ(refusals.run([&] {
      blocks =
          TranscriptionReader::blocks({withLine}, {1}, ReadingStyle::diplomatic, {}, [](std::int64_t) { return ""; });
    }),
              Outcome::accepted);
    ASSERT_EQ(blocks.size(), 1u);
    ASSERT_EQ(blocks[0].lines.size(), 1u);
    // A refused line keeps its full text but no runs and adds exactly one log line; an accepted
    // line logs nothing.
    EXPECT_EQ(blocks[0].lines[0].text, c.line.text);
    EXPECT_EQ(blocks[0].lines[0].runs.empty(), c.outcome == Outcome::refused);
    EXPECT_EQ(refusals.lineCount() - logged, c.outcome == Outcome::refused ? 1u : 0u);
  }
}

// The cap on a line's marks counts the marks of the reading shown: the other reading's marks
// play no part in cutting it.
TEST(TranscriptionReading, TheMarkCapCountsOnlyTheReadingShown) {
  using Outcome = tests::RefusalRecorder::Outcome;
  const auto cap = static_cast<std::int64_t>(kMaximumMarksPerLine);
  struct Case {
    std::string name;
    TranscriptionLine line;
    Outcome diplomatic;
    Outcome expanded;
  };
  // The cases are named by the diplomatic and expanded mark counts passed in. Each reading is
  // refused only when its own count passes the cap, so cap + 1 in one reading leaves the other
  // accepted.
  const std::vector<Case> cases = {
      {"600 marks in each reading", testkit::lineMarkedInBothReadings(600, 600), Outcome::accepted, Outcome::accepted},
      {"900 diplomatic marks", testkit::lineMarkedInBothReadings(900, 0), Outcome::accepted, Outcome::accepted},
      {"the cap in each reading", testkit::lineMarkedInBothReadings(cap, cap), Outcome::accepted, Outcome::accepted},
      {"one diplomatic mark past the cap", testkit::lineMarkedInBothReadings(cap + 1, 10), Outcome::refused,
       Outcome::accepted},
      {"one expanded mark past the cap", testkit::lineMarkedInBothReadings(10, cap + 1), Outcome::accepted,
       Outcome::refused},
  };
  tests::RefusalRecorder refusals;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::size_t diplomaticRuns = 0;
    EXPECT_EQ(refusals.run([&] { diplomaticRuns = c.line.textRuns(ReadingStyle::diplomatic).size(); }), c.diplomatic);
    EXPECT_EQ(refusals.run([&] { c.line.textRuns(ReadingStyle::expanded); }), c.expanded);
    // visibleText meets the same cap as textRuns, reading by reading.
    EXPECT_EQ(refusals.run([&] { c.line.visibleText(ReadingStyle::diplomatic, {}); }), c.diplomatic);
    EXPECT_EQ(refusals.run([&] { c.line.visibleText(ReadingStyle::expanded, {}); }), c.expanded);
    if (c.diplomatic == Outcome::accepted) {
      // More than one run shows the accepted diplomatic marks really cut the line.
      EXPECT_GT(diplomaticRuns, 1u);
    }
  }
}

// One line past the limits costs that line's runs: every other line and page is read as usual,
// the line keeps its text (or is left out with its hidden type), and the log gets one line for it,
// even when the log itself fails.
TEST(TranscriptionReading, ALinePastTheLimitsCostsOnlyThatLine) {
  std::vector<TranscriptionPage> pages;
  std::vector<std::int64_t> canvases;
  for (std::int64_t canvas = 0; canvas < 50; ++canvas) {
    // Fifty pages each hold the line "Incipit" with one mark on [0,3).
    pages.push_back(
        {.canvas = canvas, .label = "", .lines = {readingLine("good", "Incipit", {readingMark("n", 0, 3)})}});
    canvases.push_back(canvas);
  }
  // Page 20 also gets three lines past the limits: 2,000 nested marks (4,000,000 names), one mark
  // past the cap, and the same again typed MarginTextZone, ordered 1 to 3.
  TranscriptionLine tooDeep = markedLine(4000, 2000, 0);
  tooDeep.id = "deep";
  tooDeep.order = 1;
  TranscriptionLine tooMany = markedLine(2000, 0, static_cast<std::int64_t>(kMaximumMarksPerLine) + 1);
  tooMany.id = "many";
  tooMany.order = 2;
  TranscriptionLine hiddenMargin = markedLine(2000, 0, static_cast<std::int64_t>(kMaximumMarksPerLine) + 1);
  hiddenMargin.id = "margin";
  hiddenMargin.order = 3;
  hiddenMargin.typeId = "MarginTextZone";
  pages[20].lines.push_back(tooDeep);
  pages[20].lines.push_back(tooMany);
  pages[20].lines.push_back(hiddenMargin);

  auto read = [&] {
    return TranscriptionReader::blocks(pages, canvases, ReadingStyle::diplomatic, {},
                                       [](std::int64_t canvas) { return std::to_string(canvas); });
  };
  tests::RefusalRecorder refusals;
  const auto blocks = read();
  // Each of the three bad lines is logged once, the hidden margin line included.
  EXPECT_EQ(refusals.lineCount(), 3u);
  ASSERT_EQ(blocks.size(), 50u);
  for (const auto& block : blocks) {
    SCOPED_TRACE(block.label);
    ASSERT_EQ(block.kind, ReadingKind::text);
    ASSERT_FALSE(block.lines.empty());
    EXPECT_EQ(block.lines[0].text, "Incipit");
    EXPECT_EQ(shapes(block.lines[0].runs),
              (std::vector<RunShape>{{0, 3, "Inc", "MainZone", 1}, {3, 7, "ipit", "MainZone", 0}}));
  }
  // Page 20 reads as the good line plus deep and many, which keep their text but have no runs. The
  // MarginTextZone line is hidden with an empty set and is left out.
  ASSERT_EQ(blocks[20].lines.size(), 3u);
  EXPECT_EQ(blocks[20].lines[1].id, "deep");
  EXPECT_EQ(blocks[20].lines[1].text, tooDeep.text);
  EXPECT_TRUE(blocks[20].lines[1].runs.empty());
  EXPECT_EQ(blocks[20].lines[2].id, "many");
  EXPECT_EQ(blocks[20].lines[2].text, tooMany.text);
  EXPECT_TRUE(blocks[20].lines[2].runs.empty());

  // Swaps in a log that throws. setRefusalLog hands back the log it replaced, which is put back
  // afterwards.
  const auto previous = setRefusalLog([](std::string_view) { throw std::runtime_error("the log is full"); });
  std::vector<TranscriptionReadingBlock> again;
  EXPECT_NO_THROW(again = read());
  setRefusalLog(previous);
  // A failing log changes nothing: the reading neither throws nor gives different blocks.
  EXPECT_EQ(again, blocks);
}

}  // namespace
}  // namespace orvale::api
