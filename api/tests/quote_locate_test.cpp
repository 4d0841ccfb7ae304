/*
 * Checks how a quote is found in a text and how a text is cut into pieces marked by mentions.
 * locate returns the first span whose offsets count characters, not bytes, and a CR LF counts as
 * one. It prefers an exact match to a folded one that ignores case, quote style, dash style, runs
 * of white space and canonically equivalent spellings, and it never matches part of a character.
 * segments cuts the text at every located start and end and gives each piece to one mention, which
 * the random test also checks against a brute-force rule built on locate. The last tests check
 * that oversized work and texts too long for the search's offsets are refused.
 */
#include "orvale/api/quote_locate.hpp"

#include <gtest/gtest.h>
#include <sys/mman.h>

#include <random>

#include "orvale/testing/reply_shapes.hpp"
#include "refusal_recorder.hpp"

namespace orvale::api {
namespace {

using Span = QuoteLocate::Span;
using Segment = QuoteLocate::QuoteSegment;

// The tests count this whole sequence as one character, so in "after a family emoji" the x after
// two families sits at offset 2.
const std::string kFamily =
    "\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7";  // one character
// One member of kFamily: quoting it alone must not match inside the family.
const std::string kWoman = "\xF0\x9F\x91\xA9";
const std::string kFrance = "\xF0\x9F\x87\xAB\xF0\x9F\x87\xB7";  // one character
// The first half of kFrance, which must not match alone.
const std::string kRegionalF = "\xF0\x9F\x87\xAB";

// Worked offsets: in "Hello\n\n  world, again", "Hello" is 0..5, the break and spaces take 4 more,
// and "world" ends at 14. In "line one\r\nline two", CR LF is one character, so "two" starts at
// 14. The byte 0xFF in "a\xFF b" counts as one character, so "b" is 3..4.
TEST(QuoteLocate, Locate) {
  struct Case {
    const char* name;
    std::string text, quote;
    std::optional<Span> expected;
  };
  const std::vector<Case> cases = {
      {"empty text", "", "a", std::nullopt},
      {"empty quote", "abc", "", std::nullopt},
      {"not found", "the cat sat", "dog", std::nullopt},
      {"first of repeated quotes", "the cat and the cat", "the cat", Span{0, 7}},
      {"repeated later", "a cat, a cat", "a cat", Span{0, 5}},
      {"exact beats an earlier folded match", "ALPHA alpha", "alpha", Span{6, 11}},
      {"case", "Alpha beta ALPHA", "alpha BETA", Span{0, 10}},
      {"curly quotes and em dash", "It\xE2\x80\x99s a \xE2\x80\x9CTest\xE2\x80\x9D \xE2\x80\x94 really",
       "it's a \"test\" - really", Span{0, 22}},
      {"en dash against hyphen",
       "1914\xE2\x80\x93"
       "1918",
       "1914-1918", Span{0, 9}},
      {"no-break space", "10\xC2\xA0km", "10 km", Span{0, 5}},
      {"line breaks and runs of spaces", "Hello\n\n  world, again", "hello world", Span{0, 14}},
      {"leading white space counts in offsets", "\n\n  Quoted words here", "quoted  WORDS", Span{4, 16}},
      {"quote with white space at its ends", "say hello there", "  hello\n", Span{4, 9}},
      {"white-space quote not verbatim", "a b", "\n", std::nullopt},
      {"white-space quote verbatim", "a  b", "  ", Span{1, 3}},
      // Canonically equivalent spellings count as equal; offsets count characters.
      {"decomposed quote, precomposed text", "Caf\xC3\xA9 cr\xC3\xA8me", "Cafe\xCC\x81", Span{0, 4}},
      {"decomposed quote, folded", "Caf\xC3\xA9 cr\xC3\xA8me", "CAFE\xCC\x81 CR\xC3\x88ME", Span{0, 10}},
      {"decomposed text", "Cafe\xCC\x81 cre\xCC\x80me", "cr\xC3\xA8me", Span{5, 10}},
      {"part of a character is not a match", "e\xCC\x81", "e", std::nullopt},
      {"base without its second mark", "xe\xCC\x81\xCC\xA3y", "xe\xCC\x81", std::nullopt},
      {"emoji sequences are single characters", "Family: " + kFamily + " and " + kFrance + " flag", "and " + kFrance,
       Span{10, 15}},
      {"after a family emoji", kFamily + kFamily + "x", "x", Span{2, 3}},
      {"one person of a family", "Family: " + kFamily, kWoman, std::nullopt},
      {"half a flag", "Flag " + kFrance, kRegionalF, std::nullopt},
      {"CR LF is one character", "line one\r\nline two", "two", Span{14, 17}},
      {"CR LF verbatim", "line one\r\nline two", "one\r\nline", Span{5, 13}},
      {"LF against CR LF", "line one\r\nline two", "one\nline", Span{5, 13}},
      {"LF alone is not half of CR LF", "a\r\nb", "\n", std::nullopt},
      {"ill-formed text", "a\xFF b", "b", Span{3, 4}},
  };
  for (const Case& c : cases) EXPECT_EQ(QuoteLocate::locate(c.text, c.quote), c.expected) << c.name;
}

// Pieces fall at every located start and end. In "nested", A covers 0..10 and B covers 5..8,
// giving cuts at 0, 5, 8, 10 and 12. The shorter B takes 5..8, and 10..12 belongs to no mention. A
// text in which nothing is located becomes one unmarked piece, and an empty text gives no pieces.
TEST(QuoteLocate, SegmentsCutAtEveryStartAndEnd) {
  struct Case {
    const char* name;
    std::string text;
    std::vector<QuoteLocate::Mention> mentions;
    std::vector<Segment> expected;
  };
  const std::vector<Case> cases = {
      {"empty text", "", {{"a", "x"}}, {}},
      {"nothing located", "abc", {{"a", "zzz"}, {"b", ""}}, {{0, 3, "abc", std::nullopt}}},
      {"nested",
       "abcdefghijkl",
       {{"A", "abcdefghij"}, {"B", "fgh"}},
       {{0, 5, "abcde", "A"}, {5, 8, "fgh", "B"}, {8, 10, "ij", "A"}, {10, 12, "kl", std::nullopt}}},
      {"overlapping, same length",
       "abcdefghijkl",
       {{"B", "defghi"}, {"A", "abcdef"}},
       {{0, 3, "abc", "A"}, {3, 6, "def", "A"}, {6, 9, "ghi", "B"}, {9, 12, "jkl", std::nullopt}}},
      {"identical spans: earlier in the list",
       "abcdefg",
       {{"first", "def"}, {"second", "DEF"}, {"third", "def"}},
       {{0, 3, "abc", std::nullopt}, {3, 6, "def", "first"}, {6, 7, "g", std::nullopt}}},
      {"repeated quote marks the first occurrence",
       "ab ab",
       {{"m", "ab"}},
       {{0, 2, "ab", "m"}, {2, 5, " ab", std::nullopt}}},
      {"characters, not bytes",
       kFamily + " said \xE2\x80\x9Chi\xE2\x80\x9D\r\nend",
       {{"q", "said \"HI\" end"}},
       {{0, 2, kFamily + " ", std::nullopt}, {2, 15, "said \xE2\x80\x9Chi\xE2\x80\x9D\r\nend", "q"}}},
  };
  for (const Case& c : cases) EXPECT_EQ(QuoteLocate::segments(c.text, c.mentions), c.expected) << c.name;
}

// Many random mentions against the plain definition: each piece belongs to the shortest
// covering span, then the earliest start, then the earliest in the list.
TEST(QuoteLocate, SegmentsAgreeWithTheDefinition) {
  // Curly quotes, a decomposed accent, a family emoji and CR LF make random byte substrings often
  // start or end inside a character.
  const std::string text =
      "The scribe wrote \xE2\x80\x9C"
      "folio 12r\xE2\x80\x9D and then Folio 13v, cafe\xCC\x81 "
      "and " +
      kFamily + " in the margin.\r\nThe scribe wrote again.";
  // The fixed seed makes every round repeat exactly.
  std::mt19937 random(7);
  for (int round = 0; round < 50; ++round) {
    std::vector<QuoteLocate::Mention> mentions;
    const int count = 1 + static_cast<int>(random() % 8);
    for (int m = 0; m < count; ++m) {
      // Start and length are in bytes, so a quote can cut through a character.
      const std::size_t from = random() % text.size();
      const std::size_t length = 1 + random() % 20;
      mentions.push_back({"m" + std::to_string(m), text.substr(from, length)});
    }
    const auto segments = QuoteLocate::segments(text, mentions);
    ASSERT_FALSE(segments.empty());
    std::string joined;
    std::int64_t expectedStart = 0;
    // The pieces must tile the text: each starts where the last ended and is non-empty, and
    // together they spell the text again (checked after the loop).
    for (const Segment& s : segments) {
      EXPECT_EQ(s.start, expectedStart);
      EXPECT_LT(s.start, s.end);
      expectedStart = s.end;
      joined += s.text;
      std::optional<std::string> best;
      std::optional<Span> bestSpan;
      for (const auto& mention : mentions) {
        auto span = QuoteLocate::locate(text, mention.quote);
        // The reference rule: a mention can own a piece only if its located span contains the
        // piece.
        if (!span || span->start > s.start || span->end < s.end) continue;
        const auto length = span->end - span->start;
        // Ties on length and start keep the mention seen first, which matches the rule of earliest
        // in the list.
        if (!bestSpan || length < bestSpan->end - bestSpan->start ||
            (length == bestSpan->end - bestSpan->start && span->start < bestSpan->start)) {
          best = mention.id;
          bestSpan = span;
        }
      }
      EXPECT_EQ(s.mentionId, best) << "round " << round << " segment " << s.start;
    }
    EXPECT_EQ(joined, text);
  }
}

// `count` mentions quoting the words of a text of `count` words, with the service's ids (UUIDs),
// inside one quoting the whole text, its id `idBytes` long (0: a UUID too).
struct QuotedText {
  std::string text;
  std::vector<QuoteLocate::Mention> mentions;
};
// The words "w100000", "w100001" and so on are distinct and each is followed by a space. For a
// count of 2 the text is "w100000 w100001 ", with one mention per word and a last mention quoting
// the whole text.
QuotedText quotesInsideOne(int count, std::size_t idBytes) {
  QuotedText quoted;
  for (int i = 0; i < count; ++i) {
    const std::string word = "w" + std::to_string(100000 + i);
    quoted.text += word + " ";
    quoted.mentions.push_back({testkit::serviceMentionId(i), word});
  }
  // An idBytes of 0 gives the outer mention a service id as well.
  quoted.mentions.push_back({idBytes ? std::string(idBytes, 'i') : testkit::serviceMentionId(count), quoted.text});
  return quoted;
}

// Each segment keeps its own copy of its mention's id: one long id around many short mentions
// is refused before the copies are made, while texts with the service's ids are cut.
TEST(QuoteLocate, SegmentsThatWouldHoldFarTooManyBytesAreRefused) {
  using Outcome = tests::RefusalRecorder::Outcome;
  // Every space lies only inside the outer mention, so 2,000 pieces each copy its id. With a
  // 2,000-byte id that is 4,000,000 bytes of copies, and with a 100,000-byte id it is 200,000,000.
  struct Case {
    std::string name;
    QuotedText quoted;
    Outcome outcome;
  };
  const std::vector<Case> cases = {
      {"a 2,000-byte id around 2,000 short mentions", quotesInsideOne(2000, 2000), Outcome::refused},
      {"a 100,000-byte id around 2,000 short mentions", quotesInsideOne(2000, 100000), Outcome::refused},
      {"400 mentions inside one, all with UUID ids", quotesInsideOne(400, 0), Outcome::accepted},
      {"2,000 mentions inside one, all with UUID ids", quotesInsideOne(2000, 0), Outcome::accepted},
  };
  // One recorder serves every case and reports whether each run was refused or accepted.
  tests::RefusalRecorder refusals;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(refusals.run([&] { QuoteLocate::segments(c.quoted.text, c.quoted.mentions); }), c.outcome);
  }
}

// A text too long for the search's 32-bit offsets is the library's size refusal, decided before
// any byte of it is read (the text is address space that cannot be read).
TEST(QuoteLocate, TextsPastWhatTheSearchCanNumberAreRefused) {
  // One byte past what the search can number.
  const std::size_t size = kQuoteSearchTextBytes + 1;
  // PROT_NONE with MAP_NORESERVE reserves address space with no readable memory, so any read would
  // fault and the refusal must come from the size alone.
  void* data = mmap(nullptr, size, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  ASSERT_NE(data, MAP_FAILED);
  const std::string_view text(static_cast<const char*>(data), size);
  tests::RefusalRecorder refusals;
  EXPECT_EQ(refusals.run([&] {
    QuoteLocate::segments(text, {{"m", "quoted"}});
  }),
            tests::RefusalRecorder::Outcome::refused);
  EXPECT_EQ(refusals.run([&] { QuoteLocate::locate(text, "quoted"); }), tests::RefusalRecorder::Outcome::refused);
  munmap(data, size);
}

}  // namespace
}  // namespace orvale::api
