// Canonical composition of a character with thousands of combining marks, on every path that
// composes text from a reply. Composition reorders the marks after a character a run at a time,
// in time up to the square of the run, so the longest run each path hands to the normaliser is
// the measure of its work: at most the stream-safe run, whatever the marks.

#include <gtest/gtest.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <functional>
#include <string>

#include "../src/normalisation_runs.hpp"
#include "orvale/api/document_outline_replies.hpp"
#include "orvale/api/quote_locate.hpp"
#include "orvale/api/reading.hpp"
#include "orvale/api/reading_rules.hpp"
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

const icu::Normalizer2& icuNormalizer(bool composing) {
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2* normalizer =
      composing ? icu::Normalizer2::getNFCInstance(status) : icu::Normalizer2::getNFKDInstance(status);
  EXPECT_TRUE(U_SUCCESS(status));
  return *normalizer;
}

// Unicode's stream-safe text process, step by step as its annex writes it, on ICU's full
// compatibility decompositions: a joiner before each code point whose decomposition's leading
// non-starters would make more than 30 in a row.
std::string streamSafeAsTheAnnexSays(const std::string& text) {
  const icu::UnicodeString in = icu::UnicodeString::fromUTF8(text);
  icu::UnicodeString out;
  std::size_t nonStarters = 0;
  for (int32_t i = 0; i < in.length();) {
    const UChar32 c = in.char32At(i);
    i += U16_LENGTH(c);
    icu::UnicodeString decomposition;
    if (!icuNormalizer(false).getDecomposition(c, decomposition)) decomposition.setTo(c);
    std::size_t leading = 0, trailing = 0, all = 0;
    bool starter = false;
    for (int32_t j = 0; j < decomposition.length();) {
      const UChar32 d = decomposition.char32At(j);
      j += U16_LENGTH(d);
      ++all;
      if (u_getCombiningClass(d) == 0) {
        starter = true;
        trailing = 0;
      } else {
        leading += starter ? 0 : 1;
        ++trailing;
      }
    }
    if (nonStarters + leading > 30) {
      out.append(static_cast<UChar32>(0x034F));
      nonStarters = 0;
    }
    out.append(c);
    nonStarters = starter ? trailing : nonStarters + all;
  }
  std::string bytes;
  return out.toUTF8String(bytes);
}

std::string icuNFC(const std::string& text) {
  UErrorCode status = U_ZERO_ERROR;
  const icu::UnicodeString composed = icuNormalizer(true).normalize(icu::UnicodeString::fromUTF8(text), status);
  EXPECT_TRUE(U_SUCCESS(status));
  std::string bytes;
  return composed.toUTF8String(bytes);
}

bool icuIsNFC(const std::string& text) {
  UErrorCode status = U_ZERO_ERROR;
  const bool normalised = icuNormalizer(true).isNormalized(icu::UnicodeString::fromUTF8(text), status);
  EXPECT_TRUE(U_SUCCESS(status));
  return normalised;
}

std::string repeatedMark(std::string_view piece, std::size_t times) {
  std::string out;
  for (std::size_t i = 0; i < times; ++i) out += piece;
  return out;
}

// `count` marks of classes 220 and 230 by turns.
std::string alternatingMarks(std::size_t count) {
  std::string marks;
  for (std::size_t i = 0; i < count; ++i) marks += i % 2 == 0 ? "\u0316" : "\u0301";
  return marks;
}

// A letter with an acute accent and 29, 30, 31 or 40 marks after it, the accent apart or
// precomposed, and its composed form; marks on both sides of a vowel that composes only with a
// letter before it (none here), a starter; letters that hold two marks. Composition is ICU's of the text put in the
// stream-safe format as its annex counts, so both spellings compose alike and are found as each
// other's quote and named as one page; isNFC is ICU's answer wherever the text is stream-safe as
// it stands, and false where a joiner goes in.
TEST(NormalisationRuns, SpellingsOfOneLetterComposeAlikePastThirtyMarks) {
  for (const std::size_t marks : {29, 30, 31, 40}) {
    const std::string apart = "e\u0301" + alternatingMarks(marks), together = "\u00E9" + alternatingMarks(marks);
    SCOPED_TRACE(std::to_string(marks) + " marks after the accent");
    EXPECT_EQ(unicode::toNFC(apart), unicode::toNFC(together));
    EXPECT_EQ(QuoteLocate::locate("a " + apart + " b", together), (QuoteLocate::Span{2, 3}));
    EXPECT_EQ(QuoteLocate::locate("a " + together + " b", apart), (QuoteLocate::Span{2, 3}));
    EXPECT_EQ(ReadingRules::pageSpan(apart, together), apart);
  }
  std::vector<std::string> texts;
  for (const std::size_t marks : {29, 30, 31, 40}) {
    const std::string apart = "e\u0301" + alternatingMarks(marks);
    texts.insert(texts.end(), {apart, "\u00E9" + alternatingMarks(marks), unicode::toNFC(apart)});
  }
  // Marks of one class, in canonical order however many.
  const std::string graves = repeatedMark("\u0316", 29), acutes = repeatedMark("\u0301", 29);
  // Hangul's vowel jamo and the Tamil length mark, starters; u with diaeresis and macron, which
  // holds two marks; a mark that decomposes to two.
  texts.insert(texts.end(), {"x" + graves + "\u1161" + graves, "x" + graves + "\u0BD7" + graves, "\u01D6" + acutes,
                             "\u01D6" + acutes.substr(2), "x" + repeatedMark("\u0344", 16)});
  for (const std::string& text : texts) {
    SCOPED_TRACE(text);
    const std::string streamSafe = streamSafeAsTheAnnexSays(text);
    EXPECT_EQ(unicode::toNFC(text), icuNFC(streamSafe));
    EXPECT_EQ(unicode::isNFC(text), streamSafe == text && icuIsNFC(text));
    EXPECT_TRUE(unicode::isNFC(unicode::toNFC(text)));
  }
}

}  // namespace
}  // namespace orvale::api
