// The search behind quote location: every needle's first occurrence that starts and ends on a
// character boundary, checked against the plain scan of every place for every needle on random
// text of clusters several code points long, and its work counted on replies built to make a
// search compare each quote at every place of the text.

#include <gtest/gtest.h>
#include <sys/mman.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "../src/aligned_search.hpp"
#include "orvale/api/unicode.hpp"
#include "refusal_recorder.hpp"

namespace orvale::api::detail {
namespace {

// Every place of the text, in order, for every needle.
std::vector<std::optional<UnitMatch>> scanEveryPlace(std::string_view text, const std::vector<TextOffset>& starts,
                                                     const std::vector<std::string_view>& needles) {
  auto unitAt = [&](std::size_t offset) -> std::optional<std::size_t> {
    const auto it = std::lower_bound(starts.begin(), starts.end(), offset);
    if (it == starts.end() || *it != offset) return std::nullopt;
    return static_cast<std::size_t>(it - starts.begin());
  };
  std::vector<std::optional<UnitMatch>> found(needles.size());
  for (std::size_t n = 0; n < needles.size(); ++n) {
    if (needles[n].empty()) continue;
    for (std::size_t at = 0; at + needles[n].size() <= text.size() && !found[n]; ++at) {
      if (text.compare(at, needles[n].size(), needles[n]) != 0) continue;
      const auto first = unitAt(at);
      const auto end = unitAt(at + needles[n].size());
      if (first && end) found[n] = UnitMatch{*first, *end};
    }
  }
  return found;
}

TEST(AlignedSearch, FindsWhatAScanOfEveryPlaceFinds) {
  std::mt19937_64 random(20261215);
  // Letters, clusters of several code points (a letter and marks, a family, a flag, CR LF, a
  // Hangul syllable in jamo), and pieces of them that can stand alone.
  const std::vector<std::string> pieces = {"a",
                                           "b",
                                           "ab",
                                           " ",
                                           "\r\n",
                                           "\n",
                                           "e\u0301",
                                           "\u0301",
                                           "e\u0301\u0323",
                                           "\U0001F469\u200D\U0001F467",
                                           "\u200D",
                                           "\U0001F1EB\U0001F1F7",
                                           "\U0001F1EB",
                                           "\u1100\u1161\u11A8",
                                           "\u1161"};
  // Short texts and few needles; and texts whose needles hold several times a search's part,
  // so that they are sought in parts.
  struct Shape {
    int rounds, textPieces, needles, needlePieces;
    std::size_t cutBytes;
  };
  for (const Shape shape : {Shape{1500, 24, 12, 4, 12}, Shape{4, 900, 300, 100, 1200}}) {
    for (int round = 0; round < shape.rounds; ++round) {
      std::string text;
      for (int i = 0, count = static_cast<int>(random() % shape.textPieces); i < count; ++i)
        text += pieces[random() % pieces.size()];
      const std::vector<std::size_t> boundaries = unicode::graphemeBoundaries(text);
      const std::vector<TextOffset> starts(boundaries.begin(), boundaries.end());
      std::vector<std::string> owned;
      for (int i = 0, count = static_cast<int>(random() % shape.needles); i < count; ++i) {
        if (random() % 3 == 0 || text.empty()) {
          std::string needle;
          for (int j = 0, length = 1 + static_cast<int>(random() % shape.needlePieces); j < length; ++j)
            needle += pieces[random() % pieces.size()];
          owned.push_back(needle);
        } else {
          const std::size_t from = random() % text.size();
          owned.push_back(text.substr(from, 1 + random() % shape.cutBytes));  // any bytes, aligned or not
          // A passage with one byte changed: its start is in the text, its end is not.
          if (random() % 4 == 0) owned.back()[random() % owned.back().size()] ^= 1;
        }
        if (random() % 6 == 0) owned.push_back(owned.back());  // equal needles
        if (random() % 8 == 0) owned.emplace_back();
      }
      const std::vector<std::string_view> needles(owned.begin(), owned.end());
      SCOPED_TRACE("text of " + std::to_string(text.size()) + " bytes, round " + std::to_string(round));
      ASSERT_EQ(findFirstAligned(text, starts, needles), scanEveryPlace(text, starts, needles));
    }
  }
}

// Long quotes over a text that repeats its phrases: a quote's first bytes are found at many
// places where its rest differs, and quotes share their first bytes with a few others or with
// many (a quarter of them start at one place); some are equal, some have a byte changed past
// their start, some start or end inside a character.
TEST(AlignedSearch, LongQuotesOverRepeatedPhrasesFindWhatAScanFinds) {
  std::mt19937_64 random(20261216);
  const std::vector<std::string> phrases = {
      "Item paid to the scribe for a quire ",      "of vellum, ", "cafe\u0301 ", "\r\n",
      "r\u00E9gistre \U0001F469\u200D\U0001F467 ", "4 d. "};
  for (int round = 0; round < 80; ++round) {
    std::string text;
    for (int i = 0; i < 120; ++i) {
      text += phrases[random() % phrases.size()];
      if (random() % 3 == 0) text += std::to_string(random() % 40);
    }
    const std::vector<std::size_t> boundaries = unicode::graphemeBoundaries(text);
    const std::vector<TextOffset> starts(boundaries.begin(), boundaries.end());
    const std::size_t sharedStart = boundaries[random() % (boundaries.size() / 2)];
    std::vector<std::string> owned;
    for (int i = 0, count = 1 + static_cast<int>(random() % 48); i < count; ++i) {
      const std::size_t from = random() % 4 == 0 ? sharedStart : random() % text.size();
      owned.push_back(text.substr(from, 16 + random() % 160));
      if (owned.back().size() > 16 && random() % 5 == 0) owned.back()[16 + random() % (owned.back().size() - 16)] ^= 1;
      if (random() % 6 == 0) owned.push_back(owned.back());
    }
    const std::vector<std::string_view> needles(owned.begin(), owned.end());
    SCOPED_TRACE("round " + std::to_string(round));
    ASSERT_EQ(findFirstAligned(text, starts, needles), scanEveryPlace(text, starts, needles));
  }
}

// A text cut into units of `unitBytes` bytes each.
struct Search {
  std::string text;
  std::vector<std::string> needles;
  std::size_t unitBytes = 1;
};

std::vector<TextOffset> unitStarts(const Search& search) {
  std::vector<TextOffset> starts;
  for (std::size_t at = 0; at < search.text.size(); at += search.unitBytes)
    starts.push_back(static_cast<TextOffset>(at));
  starts.push_back(static_cast<TextOffset>(search.text.size()));
  return starts;
}

std::string repeated(std::string_view piece, std::size_t times) {
  std::string out;
  for (std::size_t i = 0; i < times; ++i) out += piece;
  return out;
}

// Quotes that share their first bytes with the text at every place, and with each other, or
// that end on a unit boundary at every place but start inside a unit: the search reads each
// byte of the text and of the quotes a few times, not each quote at each place.
TEST(AlignedSearch, TheWorkGrowsWithTheTextAndTheQuotesNotTheirProduct) {
  struct Case {
    std::string name;
    Search search;
    std::size_t found;
  };
  auto sharingTheirStart = [](std::size_t textBytes) {
    Search s{std::string(textBytes, 'a'), {}};
    for (int i = 0; i < 10000; ++i) s.needles.push_back(std::string(17 + i % 64, 'a') + "b" + std::to_string(i));
    return s;
  };
  Search prefixes{std::string(100000, 'a'), {}};
  for (std::size_t i = 1; i <= 2000; ++i) prefixes.needles.push_back(std::string(i, 'a'));
  // Once the runs are found, each place still ends all of them while the absent quote is sought.
  Search prefixesAndAbsent = prefixes;
  prefixesAndAbsent.needles.push_back("b");
  Search repeatedWord{std::string(), {}};
  for (int i = 0; i < 20000; ++i) repeatedWord.text += "abcabd";
  for (int i = 0; i < 2000; ++i) repeatedWord.needles.push_back("abcabd" + std::to_string(i));
  // Units of CR LF, and of a letter and a combining accent; quotes that start with the unit's
  // second part end on a boundary at every place.
  Search lineFeedFirst{repeated("\r\n", 50000), {}, 2};
  for (std::size_t k = 1; k <= 300; ++k) lineFeedFirst.needles.push_back("\n" + repeated("\r\n", k));
  Search accentFirst{repeated("x\u0301", 40000), {}, 3};
  for (std::size_t k = 1; k <= 250; ++k) accentFirst.needles.push_back("\u0301" + repeated("x\u0301", k));
  // A long quote whose first bytes are at every place of the text, and whole only at its end.
  Search runThenB{std::string(100000, 'a') + "b", {std::string(1000, 'a') + "b"}};
  const std::vector<Case> cases = {
      {"10,000 quotes of 17 to 80 a, then b and a number, over 100,000 a", sharingTheirStart(100000), 0},
      {"10,000 quotes of 17 to 80 a, then b and a number, over 300,000 a", sharingTheirStart(300000), 0},
      {"2,000 runs of a over 100,000 a", prefixes, 2000},
      {"2,000 runs of a and an absent quote over 100,000 a", prefixesAndAbsent, 2000},
      {"2,000 quotes sharing a word with every place of the text", repeatedWord, 0},
      {"300 quotes of LF and CR LF pairs over 50,000 CR LF", lineFeedFirst, 0},
      {"250 quotes of an accent and accented x over 40,000 accented x", accentFirst, 0},
      {"a quote of 1,000 a then b over 100,000 a then b", runThenB, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<std::string_view> needles(c.search.needles.begin(), c.search.needles.end());
    std::size_t needleBytes = 0;
    for (const auto& n : c.search.needles) needleBytes += n.size();
    std::size_t steps = 0;
    const auto found = findFirstAligned(c.search.text, unitStarts(c.search), needles, &steps);
    EXPECT_EQ(
        static_cast<std::size_t>(std::count_if(found.begin(), found.end(), [](auto& f) { return f.has_value(); })),
        c.found);
    EXPECT_LE(steps, 3 * (c.search.text.size() + needleBytes));
  }
}

// Replies a generator builds to make the search look at quotes often: texts of one character
// repeated (letters with combining marks, CR LF, Devanagari syllables whose vowel sign follows
// the consonant), of that character in runs between spaces, and of repeated phrases; quotes that
// start inside those characters, that share their start with each other and with the text at
// many places, and that run long along the text before they differ from it. Whatever the shape,
// the steps stay within the bound the search promises for the bytes given; where the needles are
// few enough, it finds what a scan of every place finds.
TEST(AlignedSearch, GeneratedShapesStayWithinTheBoundOfTheirSize) {
  std::mt19937_64 random(20261216);
  const std::vector<std::string> units = {"x\u0301",
                                          "\r\n",
                                          "\u0915\u093F",
                                          "e\u0301\u0316",
                                          "a",
                                          "ab",
                                          "\u0928\u094D\u0928\u093E",
                                          "\U0001F469\u200D\U0001F467"};
  const std::vector<std::string> phrases = {
      "Item paid to the scribe for a quire ", "of vellum, ",    "cafe\u0301 ", "\r\n",
      "\u0915\u093F\u0924\u093E\u092C ",      "x\u0301x\u0301", "4 d. "};
  auto pick = [&](std::size_t n) { return static_cast<std::size_t>(random() % n); };
  for (int round = 0; round < 60; ++round) {
    enum Shape { oneCharacter, runs, prose };
    const auto shape = static_cast<Shape>(round % 3);
    const std::string& unit = shape == prose ? phrases[0] : units[pick(units.size())];
    const std::size_t step = shape == prose ? 7 : unit.size();  // the bytes a quote grows by
    const std::size_t run = 100 + pick(100);                    // characters between spaces
    const bool scanned = round % 6 < 2;                         // a scan of every place for every quote takes long
    const std::size_t textBytes = scanned         ? 2000 + pick(3000)
                                  : shape == runs ? 100000 + pick(100000)
                                                  : 2000 + pick(60000);
    std::string text;
    while (text.size() < textBytes) {
      if (shape == prose) text += phrases[pick(phrases.size())];
      if (shape == runs) text += repeated(unit, run) + " ";
      if (shape == oneCharacter) text += unit;
    }
    const std::vector<std::size_t> boundaries = unicode::graphemeBoundaries(text);
    const std::vector<TextOffset> starts(boundaries.begin(), boundaries.end());
    const auto passage = [&](std::size_t at, std::size_t bytes) {
      return text.substr(at, std::min(bytes, text.size() - at));
    };
    std::vector<std::string> owned;
    // As many quotes as make their bytes about those of the text, the most looks for the bytes:
    // a run of the text's characters from a place, and that run from inside its first character.
    const auto evenBytes = static_cast<std::size_t>(std::sqrt(2.0 * static_cast<double>(text.size() / step)));
    const std::size_t deepest = evenBytes / 2 + pick(evenBytes);
    const std::size_t from = boundaries[pick(boundaries.size() / 2)];
    std::size_t inside = from + 1;  // the second code point of the character at `from`
    while (inside < text.size() && (static_cast<unsigned char>(text[inside]) & 0xC0) == 0x80) ++inside;
    for (std::size_t k = 1; k <= deepest; ++k) {
      owned.push_back(passage(inside, from + k * step - inside));
      if (k % 7 == 0) owned.push_back(passage(from, k * step) + "Z");          // sharing the start, never found
      if (k % 11 == 0) owned.push_back(passage(pick(text.size()), k * step));  // a passage from any byte
    }
    for (int j = 0; j < 9; ++j) owned.push_back(passage(from, deepest * step) + "Z" + std::to_string(j));
    // Quotes that share their first 16 bytes and more, part from each other where the text does,
    // and then run along it for long before they differ from it.
    if (shape == runs) {
      for (std::size_t j = (16 + unit.size() - 1) / unit.size(); j <= run; ++j)
        owned.push_back(repeated(unit, j) + " " + repeated(unit, run) + "Z");
    }
    for (int j = 0; j < 40; ++j) {
      std::string quote = passage(boundaries[pick(boundaries.size() - 1)], 20 + pick(600));
      quote.back() ^= 1;
      owned.push_back(std::move(quote));
    }
    const std::vector<std::string_view> needles(owned.begin(), owned.end());
    std::size_t needleBytes = 0;
    for (const auto& n : owned) needleBytes += n.size();
    SCOPED_TRACE("round " + std::to_string(round) + ": " + std::to_string(text.size()) + " bytes of text, " +
                 std::to_string(owned.size()) + " quotes of " + std::to_string(needleBytes) + " bytes");
    std::size_t steps = 0;
    const auto found = findFirstAligned(text, starts, needles, &steps);
    EXPECT_LE(steps, kAlignedSearchStepsPerByte * (text.size() + needleBytes));
    if (scanned) {
      ASSERT_EQ(found, scanEveryPlace(text, starts, needles));
    }
  }
}

// Quotes built, with their order, against a quicksort of their positions that partitions each
// range three ways around the byte of one quote (the first, the middle or the last of the range)
// and sorts the part equal to it by the next byte. Each byte is decided when that sort first needs
// it: the pivot takes the least byte not given yet at its depth of the range, with `copies` - 1
// other quotes (a group of equal quotes, as case and composition variants of one quote become),
// and every quote not decided yet reads as greater; the last byte left goes to them all, which go
// on to the next depth. Each partition then parts one group from the rest and reads the rest
// again: some 250 reads for each byte of the quotes, where reading each about once is the most
// their order should cost. `levels` depths are built so; the quotes come in the order built.
enum class PivotAt { first, middle, last };

std::vector<std::string> builtAgainstAQuicksort(PivotAt pivotAt, std::size_t levels, std::size_t copies) {
  const std::size_t count = levels * 256 * copies;
  std::vector<std::string> quotes(count);
  std::vector<char> ended(count);
  const auto decided = [&](std::uint32_t q, std::size_t depth) { return ended[q] != 0 || quotes[q].size() > depth; };
  const auto byteOf = [&](std::uint32_t q, std::size_t depth) {
    if (!decided(q, depth)) return 256;  // greater than every byte
    return depth < quotes[q].size() ? static_cast<int>(static_cast<unsigned char>(quotes[q][depth])) : -1;
  };
  std::vector<std::uint32_t> order(count);
  for (std::uint32_t q = 0; q < count; ++q) order[q] = q;
  struct Range {
    std::size_t lo, hi, depth;
    int next;    // the least byte not given yet
    bool group;  // quotes given one byte together, which end after it
  };
  std::vector<Range> ranges{{0, count, 0, 0, false}};
  while (!ranges.empty()) {
    const Range r = ranges.back();
    ranges.pop_back();
    if (r.hi - r.lo < 2) continue;
    const std::size_t at = pivotAt == PivotAt::first  ? r.lo
                           : pivotAt == PivotAt::last ? r.hi - 1
                                                      : r.lo + (r.hi - r.lo) / 2;
    int next = r.next;
    if (!decided(order[at], r.depth)) {
      const bool ends = r.group || r.depth + 1 == levels, allTogether = ends || next == 255;
      const auto give = [&](std::uint32_t q) {
        if (ends)
          ended[q] = 1;
        else
          quotes[q].push_back(static_cast<char>(next));
      };
      give(order[at]);
      for (std::size_t i = r.lo, given = 1; i < r.hi && (allTogether || given < copies); ++i)
        if (!decided(order[i], r.depth)) {
          give(order[i]);
          ++given;
        }
      if (!allTogether) ++next;
    }
    const int pivot = byteOf(order[at], r.depth);
    std::size_t less = r.lo, more = r.hi;
    for (std::size_t i = r.lo; i < more;) {
      const int byte = byteOf(order[i], r.depth);
      if (byte < pivot)
        std::swap(order[less++], order[i++]);
      else if (byte > pivot)
        std::swap(order[i], order[--more]);
      else
        ++i;
    }
    ranges.push_back({r.lo, less, r.depth, next, false});
    ranges.push_back({more, r.hi, r.depth, next, false});
    if (pivot >= 0) ranges.push_back({less, more, r.depth + 1, 0, pivot != 255});
  }
  return quotes;
}

// Quotes a generator builds against sorts whose work their order steers, in the order it built,
// and the same quotes sorted, reversed, rising then falling, and shuffled: the search's steps are
// the same for every order, count the sorting of the quotes, and stay within the bound for the
// bytes given.
TEST(AlignedSearch, NoOrderOfTheQuotesChangesTheSteps) {
  const std::string text = repeated("quire ", 20);
  const std::vector<TextOffset> starts = unitStarts({text, {}});
  std::mt19937_64 random(20261216);
  for (const auto& [pivotAt, against] : std::vector<std::pair<PivotAt, std::string>>{
           {PivotAt::first, "the first"}, {PivotAt::middle, "the middle"}, {PivotAt::last, "the last"}}) {
    const std::vector<std::string> built = builtAgainstAQuicksort(pivotAt, 4, 4);
    std::size_t needleBytes = 0;
    for (const auto& q : built) needleBytes += q.size();
    std::vector<std::string> sorted = built;
    std::sort(sorted.begin(), sorted.end());
    std::vector<std::string> reversed(sorted.rbegin(), sorted.rend());
    std::vector<std::string> risingThenFalling, falling;
    for (std::size_t i = 0; i < sorted.size(); ++i) (i % 2 == 0 ? risingThenFalling : falling).push_back(sorted[i]);
    risingThenFalling.insert(risingThenFalling.end(), falling.rbegin(), falling.rend());
    std::vector<std::string> shuffled = built;
    std::shuffle(shuffled.begin(), shuffled.end(), random);
    std::optional<std::size_t> stepsOfTheFirst;
    for (const auto& [name, quotes] :
         std::vector<std::pair<std::string, std::vector<std::string>>>{{"as built", built},
                                                                       {"sorted", sorted},
                                                                       {"reversed", reversed},
                                                                       {"rising then falling", risingThenFalling},
                                                                       {"shuffled", shuffled}}) {
      SCOPED_TRACE("built against a pivot at " + against + " of each range, " + name);
      ASSERT_EQ(quotes.size(), built.size());
      const std::vector<std::string_view> needles(quotes.begin(), quotes.end());
      std::size_t steps = 0;
      const auto found = findFirstAligned(text, starts, needles, &steps);
      EXPECT_LE(steps, kAlignedSearchStepsPerByte * (text.size() + needleBytes));
      // Each quote is equal to another, and read to one past its end to be sorted among them.
      EXPECT_GE(steps, needleBytes + quotes.size());
      if (!stepsOfTheFirst) stepsOfTheFirst = steps;
      EXPECT_EQ(steps, *stepsOfTheFirst);
      EXPECT_EQ(found, scanEveryPlace(text, starts, needles));
    }
  }
}

// A flag is a pair of regional indicators, and its second indicator follows its first at a unit
// boundary wherever a lone one came before: quotes that start with a flag's second half are then
// looked at wherever a longer match ends on them. Each is sought alone once its looks outgrow its
// bytes; a few are answered, and where too many would each read the text again the reply is
// refused. Either way the steps stay within the bound.
TEST(AlignedSearch, QuotesStartingInsideFlagsAreSoughtAloneOrRefusedWithinTheBound) {
  const std::string france = "\U0001F1EB\U0001F1F7", secondHalf = "\U0001F1F7";
  // R F R F then F R F R ...: one second indicator follows a first at a boundary.
  const std::string text = "x" + secondHalf + "\U0001F1EB" + secondHalf + "\U0001F1EB" + repeated(france, 20000);
  const std::vector<std::size_t> boundaries = unicode::graphemeBoundaries(text);
  const std::vector<TextOffset> starts(boundaries.begin(), boundaries.end());
  struct Case {
    std::size_t quotes;
    tests::RefusalRecorder::Outcome outcome;
  };
  for (const Case c :
       {Case{3, tests::RefusalRecorder::Outcome::accepted}, Case{300, tests::RefusalRecorder::Outcome::refused}}) {
    SCOPED_TRACE(std::to_string(c.quotes) + " quotes from a flag's second half");
    std::vector<std::string> owned;
    for (std::size_t k = 1; k <= c.quotes; ++k) owned.push_back(secondHalf + repeated(france, k));
    for (int j = 0; j < 9; ++j) owned.push_back(repeated(france, c.quotes) + "Z" + std::to_string(j));
    owned.push_back(repeated(france, 3));
    const std::vector<std::string_view> needles(owned.begin(), owned.end());
    std::size_t needleBytes = 0;
    for (const auto& n : owned) needleBytes += n.size();
    std::size_t steps = 0;
    std::vector<std::optional<UnitMatch>> found;
    tests::RefusalRecorder refusals;
    EXPECT_EQ(refusals.run([&] { found = findFirstAligned(text, starts, needles, &steps); }), c.outcome);
    EXPECT_LE(steps, kAlignedSearchStepsPerByte * (text.size() + needleBytes));
    if (c.outcome == tests::RefusalRecorder::Outcome::accepted) {
      EXPECT_EQ(found, scanEveryPlace(text, starts, needles));
    }
  }
}

// Prose of numbered words, whose passages are distinct.
std::string distinctProse(std::size_t bytes) {
  const std::vector<std::string> words = {"folio", "recto",  "verso",   "scribe", "margin", "charter", "abbey",
                                          "gloss", "rubric", "witness", "seal",   "ink",    "vellum",  "quire"};
  std::mt19937 random(3);
  std::string text;
  while (text.size() < bytes) text += words[random() % words.size()] + std::to_string(random() % 1000) + " ";
  return text;
}

// Long quotes of distinct passages are told apart by their first bytes: each character of the
// text is looked up about once and each quote compared where it is found, rather than each byte
// followed through an automaton and its links.
TEST(AlignedSearch, DistinctLongQuotesTakeALookUpACharacterAndAComparisonAQuote) {
  struct Case {
    std::size_t quotes, length;
  };
  const std::string text = distinctProse(200000);
  const std::vector<TextOffset> starts = unitStarts({text, {}});
  for (const Case c : {Case{2000, 100}, Case{200, 1000}}) {
    SCOPED_TRACE(std::to_string(c.quotes) + " quotes of " + std::to_string(c.length) + " bytes");
    std::mt19937 random(5);
    std::vector<std::string> owned;
    for (std::size_t i = 0; i < c.quotes; ++i)
      owned.push_back(text.substr(random() % (text.size() - c.length), c.length));
    const std::vector<std::string_view> needles(owned.begin(), owned.end());
    std::size_t steps = 0;
    const auto found = findFirstAligned(text, starts, needles, &steps);
    EXPECT_EQ(
        static_cast<std::size_t>(std::count_if(found.begin(), found.end(), [](auto& f) { return f.has_value(); })),
        c.quotes);
    EXPECT_LE(steps, text.size() + c.quotes * c.length + text.size() / 2);
  }
}

// Address space no byte of which may be read: a search that reads one before it refuses fails
// the test.
class UnreadableBytes {
 public:
  explicit UnreadableBytes(std::size_t size)
      : size_(size), data_(mmap(nullptr, size, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0)) {}
  ~UnreadableBytes() {
    if (data_ != MAP_FAILED) munmap(data_, size_);
  }
  UnreadableBytes(const UnreadableBytes&) = delete;
  UnreadableBytes& operator=(const UnreadableBytes&) = delete;
  bool ok() const { return data_ != MAP_FAILED; }
  std::string_view view(std::size_t size) const { return {static_cast<const char*>(data_), size}; }

 private:
  std::size_t size_;
  void* data_;
};

// Needles whose automaton could not number its nodes in 32 bits are the library's size
// refusal, decided before any byte is read.
TEST(AlignedSearch, NeedlesPastWhatTheAutomatonCanNumberAreRefused) {
  const UnreadableBytes bytes(std::size_t{1} << 30);
  ASSERT_TRUE(bytes.ok());
  const std::string_view text = bytes.view(std::size_t{1} << 30);
  const std::vector<TextOffset> starts = {0, static_cast<TextOffset>(text.size())};
  const std::vector<std::string_view> needles(4, text);  // 4 GiB in all
  tests::RefusalRecorder refusals;
  EXPECT_EQ(refusals.run([&] { findFirstAligned(text, starts, needles); }), tests::RefusalRecorder::Outcome::refused);
}

}  // namespace
}  // namespace orvale::api::detail
