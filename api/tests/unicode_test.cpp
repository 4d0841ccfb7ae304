#include "orvale/api/unicode.hpp"

#include <gtest/gtest.h>
#include <unicode/brkiter.h>
#include <unicode/utext.h>

#include <memory>
#include <random>

namespace orvale::api::unicode {
namespace {

TEST(Unicode, GraphemeBoundariesFollowExtendedClusters) {
  struct Case {
    const char* name;
    std::string text;
    std::vector<std::size_t> boundaries;
  };
  const std::vector<Case> cases = {
      {"empty", "", {0}},
      {"ascii", "ab", {0, 1, 2}},
      {"CR LF is one character", "a\r\nb", {0, 1, 3, 4}},
      {"LF CR is two", "\n\r", {0, 1, 2}},
      {"combining marks stay with their base", "e\xCC\x81\xCC\xA3x", {0, 5, 6}},
      {"family emoji joined by ZWJ",
       "\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7!",
       {0, 18, 19}},
      {"flags pair regional indicators",
       "\xF0\x9F\x87\xAB\xF0\x9F\x87\xB7\xF0\x9F\x87\xA9\xF0\x9F\x87\xAA",
       {0, 8, 16}},
      {"skin tone modifier", "\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD", {0, 8}},
      {"ill-formed byte counts as one character",
       "a\xFF"
       "b",
       {0, 1, 2, 3}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(graphemeBoundaries(c.text), c.boundaries) << c.name;
    EXPECT_EQ(graphemeCount(c.text), c.boundaries.size() - 1) << c.name;
  }
}

// ICU's own pass over the whole text.
std::vector<std::size_t> icuBoundaries(const std::string& text) {
  UErrorCode status = U_ZERO_ERROR;
  static const std::unique_ptr<icu::BreakIterator> it(
      icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
  UText* utext = utext_openUTF8(nullptr, text.data(), static_cast<int64_t>(text.size()), &status);
  it->setText(utext, status);
  utext_close(utext);
  std::vector<std::size_t> out;
  for (int32_t b = it->first(); b != icu::BreakIterator::DONE; b = it->next())
    out.push_back(static_cast<std::size_t>(b));
  return out;
}

// ASCII runs, and ASCII letters with their marks, are broken without ICU; every mix of ASCII with
// characters that extend, join, prepend or pair must still come out as ICU's own pass has it.
TEST(Unicode, GraphemeBoundariesAgreeWithICUOnMixedText) {
  const std::vector<std::string> pieces = {
      "a",
      "Z",
      " ",
      "1",
      "\t",
      "\x7F",
      "\r",
      "\n",
      "\r\n",
      "\xCC\x81",  // combining acute
      "\xCC\xA3",  // combining dot below
      "\xEF\xB8\x8F",
      "\xE2\x83\xA3",  // emoji presentation, keycap
      "\xE0\xB8\xB3",  // Thai sara am (a spacing mark)
      "\xE2\x80\x8D",
      "\xE2\x80\x8C",  // ZWJ, ZWNJ
      "\xF0\x9F\x87\xAB",
      "\xF0\x9F\x87\xB7",  // regional indicators
      "\xD8\x80",          // Arabic number sign (prepends)
      "\xE1\x84\x80",
      "\xE1\x85\xA1",
      "\xE1\x86\xA8",  // Hangul L, V, T
      "\xF0\x9F\x91\xA8",
      "\xF0\x9F\x8F\xBD",  // emoji, skin tone
      "\xE0\xA4\x95",
      "\xE0\xA5\x8D",
      "\xE0\xA4\xBF",  // Devanagari ka, virama, vowel sign
      "\xC2\xA0",
      "\xEF\xBF\xBD",
      "\xFF",
  };
  std::mt19937 random(11);
  for (int round = 0; round < 20000; ++round) {
    std::string text;
    const int length = 1 + static_cast<int>(random() % 12);
    for (int p = 0; p < length; ++p) text += pieces[random() % pieces.size()];
    ASSERT_EQ(graphemeBoundaries(text), icuBoundaries(text)) << ::testing::PrintToString(text);
  }
}

TEST(Unicode, NormalisationComposesCanonicalEquivalents) {
  EXPECT_EQ(toNFC("e\xCC\x81"), "\xC3\xA9");                     // e + acute -> é
  EXPECT_EQ(toNFC("\xE2\x84\xAB"), "\xC3\x85");                  // angstrom sign -> Å
  EXPECT_EQ(toNFC("\xE1\x84\x80\xE1\x85\xA1"), "\xEA\xB0\x80");  // Hangul jamo -> syllable
  EXPECT_TRUE(isNFC("plain \xC3\xA9"));
  EXPECT_FALSE(isNFC("e\xCC\x81"));
  EXPECT_EQ(toNFC("a\xFF"), "a\xEF\xBF\xBD");
}

TEST(Unicode, CaseMappingIsFullAndLocaleIndependent) {
  struct Case {
    std::string in, lower, upper;
  };
  const std::vector<Case> cases = {
      {"Video/QuickTime", "video/quicktime", "VIDEO/QUICKTIME"},
      {"\xC4\xB0", "i\xCC\x87", "\xC4\xB0"},  // İ gains a combining dot
      {"\xC3\x9F", "\xC3\x9F", "SS"},         // ß
      {"\xCE\x9F\xCE\x94\xCE\x9F\xCE\xA3", "\xCE\xBF\xCE\xB4\xCE\xBF\xCF\x82",
       "\xCE\x9F\xCE\x94\xCE\x9F\xCE\xA3"},  // final sigma
      {"\xD0\x9C\xD0\xBE\xD1\x81\xD0\xBA\xD0\xB2\xD0\xB0", "\xD0\xBC\xD0\xBE\xD1\x81\xD0\xBA\xD0\xB2\xD0\xB0",
       "\xD0\x9C\xD0\x9E\xD0\xA1\xD0\x9A\xD0\x92\xD0\x90"},  // Москва
  };
  for (const Case& c : cases) {
    EXPECT_EQ(toLower(c.in), c.lower) << c.in;
    EXPECT_EQ(toUpper(c.in), c.upper) << c.in;
  }
}

TEST(Unicode, WhiteSpaceSets) {
  struct Case {
    char32_t c;
    bool whiteSpace, spaceOrTab, spaceOrLineBreak;
  };
  const std::vector<Case> cases = {
      {U' ', true, true, true},    {U'\t', true, true, true},   {U'\n', true, false, true},
      {U'\r', true, false, true},  {0x0B, true, false, true},   {0x85, true, false, true},
      {0xA0, true, true, true},    {0x2003, true, true, true},  {0x3000, true, true, true},
      {0x2028, true, false, true}, {0x2029, true, false, true}, {0x200B, false, false, false},
      {0x1F, false, false, false}, {U'x', false, false, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(isWhiteSpace(c.c), c.whiteSpace) << std::hex << static_cast<unsigned>(c.c);
    EXPECT_EQ(isSpaceOrTab(c.c), c.spaceOrTab) << std::hex << static_cast<unsigned>(c.c);
    EXPECT_EQ(isSpaceOrLineBreak(c.c), c.spaceOrLineBreak) << std::hex << static_cast<unsigned>(c.c);
  }
}

TEST(Unicode, TrimmingKeepsLineBreaksOnlyWhenAsked) {
  const std::string text = "\xE2\x80\x83\t\n a b \n\xC2\xA0";  // em space, tab, LF ... LF, no-break space
  EXPECT_EQ(trimmed(text, TrimSet::spacesAndTabs), "\n a b \n");
  EXPECT_EQ(trimmed(text, TrimSet::spacesAndLineBreaks), "a b");
  EXPECT_EQ(trimmed(" \t ", TrimSet::spacesAndTabs), "");
  EXPECT_EQ(trimmed("", TrimSet::spacesAndLineBreaks), "");
  EXPECT_EQ(trimmed("\xE2\x80\xA8x\xE2\x80\xA9", TrimSet::spacesAndLineBreaks), "x");
  // A broken sequence at the end is not white space and stays.
  EXPECT_EQ(trimmed(" x\xE2\x80", TrimSet::spacesAndTabs), "x\xE2\x80");
}

}  // namespace
}  // namespace orvale::api::unicode
