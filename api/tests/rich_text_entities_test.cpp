/*
 * These tests check ZoteroHTML::decodeEntities, plain, hasMarkup and xmlFriendly on fixed cases.
 * They then compare decodeEntities with restartingDecode, a slow ICU-based reference that applies
 * three passes in order: decimal references, then hex references, then six named references in any
 * case. After every replacement, that reference rescans from the beginning. Random texts made from
 * reference fragments, with a fixed seed, must decode the same both ways.
 */
#include <gtest/gtest.h>

#include <unicode/regex.h>
#include <unicode/unistr.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "orvale/api/rich_text.hpp"
#include "orvale/api/unicode.hpp"

namespace orvale::api {
namespace {

// The passes run decimal, then hex, then named, so "&amp;#65;" ends as "&#65;": the & appears only
// after the numeric passes. "&#38;#65;" gives "A", because the decimal pass makes "&#65;" and
// rescans. "&#5&#51;;" turns into "&#53;", and then into "5". A reference that cannot be decoded
// ends its pass, so "&#xD800;&#65;" keeps its hex part while the earlier decimal pass has already
// decoded the A.
TEST(RichTextEntities, DecodesEachPassInItsOrder) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"&AMP;", "&"},
      {"&foo;&amp;", "&foo;&"},
      {"&#55296;&#65;", "&#55296;&#65;"},  // a surrogate ends the decimal pass
      {"&#x41;&#X42;", "AB"},
      {"&amp;#65;", "&#65;"},  // formed for an earlier pass by a later one
      {"&amp;lt;", "<"},
      {"&#38;#65;", "A"},
      {"&#5&#51;;", "5"},                     // a replacement completes the reference before it
      {"&#0000000000000000000000065;", "A"},  // leading zeros are no overflow
      {"&#1114112;&#65;", "&#1114112;&#65;"},
      {"&#99999999999999999999999;&#65;", "&#99999999999999999999999;&#65;"},
      {"&#\xD9\xA6\xD9\xA5;&#65;", "&#\xD9\xA6\xD9\xA5;&#65;"},  // Arabic-Indic digits match but do not convert
      {"&#x110000;&#x41;", "&#x110000;&#x41;"},
      {"&#xD800;&#65;", "&#xD800;A"},
      {"&quot;&apos;&LT;&Gt;&nbsp;", "\"'<> "},
      {"& amp; &; &#; &#x; &#xg; &am p;", "& amp; &; &#; &#x; &#xg; &am p;"},
      {"&ap\xC5\xBFos;", "&ap\xC5\xBFos;"},
      {"plain", "plain"},
  };
  for (const auto& [text, decoded] : cases) EXPECT_EQ(ZoteroHTML::decodeEntities(text), decoded) << text;
}

TEST(RichTextEntities, PlainAndMarkupChecks) {
  // plain drops tags, decodes references (nbsp becomes a space) and trims. In "a<b<c>d" the span
  // "<b<c>" goes as one tag, while "<>" and a lone "<" stay as text.
  EXPECT_EQ(ZoteroHTML::plain("<p>Hello&nbsp;<b>World</b></p>\n"), "Hello World");
  EXPECT_EQ(ZoteroHTML::plain("a<b<c>d <> e < f"), "ad <> e < f");
  EXPECT_EQ(ZoteroHTML::plain(" &lt;i&gt; "), "<i>");
  // Going by these cases, only "&" or "<" count as markup; a lone ">" does not.
  EXPECT_FALSE(ZoteroHTML::hasMarkup("a > b"));
  EXPECT_TRUE(ZoteroHTML::hasMarkup("AT&T"));
  EXPECT_TRUE(ZoteroHTML::hasMarkup("<"));
}

TEST(RichTextEntities, XMLFriendlyRepairsOnlyWhatIsCheap) {
  // Only lowercase &nbsp; becomes &#32;. Bare ampersands become &amp;, as do "&#X" with a capital
  // X and the empty "&#;". &eacute; and lowercase-x hex references stay. <br> and "<BR >" become
  // <br/>, while a br that already closes itself, "<bra>" and an unfinished "<br" are left alone.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"a&nbsp;b", "a&#32;b"},
      {"&NBSP;", "&NBSP;"},
      {"AT&T & co;", "AT&amp;T &amp; co;"},
      {"&#65;&#x4a;&#X4A;&eacute;&#;", "&#65;&#x4a;&amp;#X4A;&eacute;&amp;#;"},
      {"&#\xD9\xA6;", "&#\xD9\xA6;"},
      {"<br><BR ><Br\t\n/><br/><bra>", "<br/><br/><Br\t\n/><br/><bra>"},
      {"x<br", "x<br"},
  };
  for (const auto& [text, friendly] : cases) EXPECT_EQ(ZoteroHTML::xmlFriendly(text), friendly) << text;
}

// The rule written as stated, with ICU's regular expressions: every pass searches again from the
// beginning after each replacement.
std::optional<std::int64_t> wholeNumber(const std::string& digits, int base) {
  // Only ASCII digits are accepted (plus a–f and A–F in base 16). Any other character, such as an
  // Arabic-Indic digit matched by ICU's \d, gives nullopt, and the pass stops there.
  std::int64_t value = 0;
  for (char c : digits) {
    int digit;
    if (c >= '0' && c <= '9')
      digit = c - '0';
    else if (base == 16 && c >= 'a' && c <= 'f')
      digit = c - 'a' + 10;
    else if (base == 16 && c >= 'A' && c <= 'F')
      digit = c - 'A' + 10;
    else
      return std::nullopt;
    // This checks value × base + digit > INT64_MAX without overflowing. For base 10 and digit 7,
    // values above (INT64_MAX − 7) / 10 are rejected. Leading zeros keep the value at 0, so they
    // never trip this check.
    if (value > (INT64_MAX - digit) / base) return std::nullopt;
    value = value * base + digit;
  }
  return value;
}

std::string restartingDecode(const std::string& text) {
  UErrorCode status = U_ZERO_ERROR;
  icu::UnicodeString s = icu::UnicodeString::fromUTF8(text);
  for (int base : {10, 16}) {
    std::unique_ptr<icu::RegexPattern> pattern(icu::RegexPattern::compile(
        base == 10 ? icu::UnicodeString(u"&#(\\d+);") : icu::UnicodeString(u"&#x([0-9a-f]+);"),
        base == 10 ? 0 : UREGEX_CASE_INSENSITIVE, status));
    for (;;) {
      std::unique_ptr<icu::RegexMatcher> matcher(pattern->matcher(s, status));
      if (!matcher->find()) break;
      std::string digits;
      matcher->group(1, status).toUTF8String(digits);
      auto value = wholeNumber(digits, base);
      // An unconvertible match ends the whole pass. A rescan would find the same match first
      // again, so later references of that base stay as they are.
      if (!value || *value > 0x10FFFF || (*value >= 0xD800 && *value <= 0xDFFF)) break;
      const int32_t start = matcher->start(status);
      // A new matcher is built each loop, because replacing the reference with one code point
      // changes the string's length and positions.
      s.replace(start, matcher->end(status) - start, static_cast<UChar32>(*value));
    }
  }
  std::unique_ptr<icu::RegexPattern> named(
      icu::RegexPattern::compile(icu::UnicodeString(u"&([a-z]+);"), UREGEX_CASE_INSENSITIVE, status));
  const std::vector<std::pair<std::string, std::u16string>> table = {{"amp", u"&"},   {"lt", u"<"},   {"gt", u">"},
                                                                     {"quot", u"\""}, {"apos", u"'"}, {"nbsp", u" "}};
  // Unlike the numeric passes, the named pass steps past an unknown name by setting `from` to its
  // end. Only a replacement resets it to 0.
  int32_t from = 0;
  for (;;) {
    std::unique_ptr<icu::RegexMatcher> matcher(named->matcher(s, status));
    if (!matcher->find(from, status)) break;
    std::string name;
    matcher->group(1, status).toUTF8String(name);
    // The case-insensitive match can take any letters that match [a-z] in some case. They are
    // lowered before the table lookup, and any name not in the table is left as it was.
    name = unicode::toLower(name);
    const int32_t start = matcher->start(status), end = matcher->end(status);
    from = end;
    for (const auto& [known, replacement] : table)
      if (known == name) {
        s.replace(start, end - start, icu::UnicodeString(replacement.data(), static_cast<int32_t>(replacement.size())));
        // Rescanning from 0 lets a new "&" join text before it, so "&amp;lt;" becomes "&lt;" and
        // then "<".
        from = 0;
      }
  }
  // ICU calls made after a failure keep the failed status, so one check at the end covers them
  // all.
  EXPECT_TRUE(U_SUCCESS(status));
  std::string out;
  s.toUTF8String(out);
  return out;
}

TEST(RichTextEntities, LinearDecodingMatchesTheRestartingRule) {
  // Repeated entries such as the three "&" make those pieces likelier picks. The long s, the
  // Kelvin sign and the Arabic-Indic digit probe how case-insensitive letters and \d digits are
  // handled.
  const std::vector<std::string> pieces = {"&",
                                           "&",
                                           "&",
                                           "#",
                                           "#",
                                           "x",
                                           "X",
                                           ";",
                                           ";",
                                           "0",
                                           "3",
                                           "5",
                                           "6",
                                           "8",
                                           "9",
                                           "1",
                                           "4",
                                           "a",
                                           "A",
                                           "f",
                                           "m",
                                           "p",
                                           "l",
                                           "t",
                                           "g",
                                           "q",
                                           "u",
                                           "o",
                                           "s",
                                           "n",
                                           "b",
                                           "\xC5\xBF" /* long s */,
                                           "\xE2\x84\xAA" /* Kelvin */,
                                           "\xD9\xA3" /* Arabic-Indic three */,
                                           "\xC3\xA9",
                                           " ",
                                           "amp;",
                                           "lt;",
                                           "#38;",
                                           "#59;",
                                           "#35;",
                                           "#x26;",
                                           "#120;",
                                           "#55296;",
                                           "#1114111;",
                                           "nbsp;"};
  // The fixed seed makes every round repeat exactly. Each text holds 0 to 23 pieces.
  std::mt19937 random(7);
  for (int round = 0; round < 4000; ++round) {
    std::string text;
    for (int n = static_cast<int>(random() % 24); n > 0; --n) text += pieces[random() % pieces.size()];
    // The first mismatch stops the test and prints the text that caused it.
    ASSERT_EQ(ZoteroHTML::decodeEntities(text), restartingDecode(text)) << text;
  }
}

}  // namespace
}  // namespace orvale::api
