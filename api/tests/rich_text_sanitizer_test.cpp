/*
 * Checks the rich-text sanitizer against fixed examples, each pairing an input with the exact note
 * output and field output expected for it. Input the parser accepts is rebuilt from the allow
 * list. Input it refuses, such as the cases here that hold &eacute;, goes through a pattern-based
 * fallback with different rules. On both paths, references to characters XML cannot hold come out
 * as the replacement character. The detail helpers for style filtering, the allow pattern and tag
 * stripping are also tested on their own.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../src/rich_text_sanitizer.hpp"
#include "orvale/api/rich_text.hpp"

namespace orvale::api {
namespace {

// One expectation row: an input and what sanitizeNote and sanitizeField must each return for it.
// name only labels failures.
struct SanitizerCase {
  std::string name;
  std::string input;
  std::string note;
  std::string field;
};

void expectSanitized(const std::vector<SanitizerCase>& cases) {
  for (const auto& c : cases) {
    // SCOPED_TRACE attaches the case name and input to every failure in this iteration, because
    // the EXPECT_EQ messages alone would not say which row failed.
    SCOPED_TRACE(c.name + ": " + c.input);
    EXPECT_EQ(ZoteroHTML::sanitizeNote(c.input), c.note);
    EXPECT_EQ(ZoteroHTML::sanitizeField(c.input), c.field);
  }
}

// In the parsed path, notes keep p and br (br written self-closed) while fields drop them and keep
// their text. Links survive only in notes, and only with an http, https or mailto scheme matched
// regardless of case. The href is written as given, rel is added and other attributes are dropped.
// In nested links only the outer href survives, and the inner text joins it.
TEST(RichTextSanitizer, ParsedTextKeepsOnlyTheAllowList) {
  // Text is re-escaped on output: a bare & becomes &amp;, a no-break space becomes a space, and a
  // decoded reference stays text. Inside attribute values, quotes and < are escaped but > is not.
  // A span keeps only its font declarations and disappears when none remain. Output is trimmed
  // only when the input held markup.
  expectSanitized({
      {"note against field", "<p>One<br>Two &amp; <b class='x'>three</b></p>", "<p>One<br/>Two &amp; <b>three</b></p>",
       "OneTwo &amp; <b>three</b>"},
      {"a script address leaves the text", "<a href=\"javascript:alert(1)\">x</a>", "x", "x"},
      {"an address after spaces is no address", "<a href=\" https://example.org\">x</a>", "x", "x"},
      {"a scheme in capitals keeps its href as written", "<a href=\"HTTPS://Example.org/A\">x</a>",
       "<a href=\"HTTPS://Example.org/A\" rel=\"noreferrer noopener\">x</a>", "x"},
      {"mailto", "<a href='mailto:me@example.org'>m</a>",
       "<a href=\"mailto:me@example.org\" rel=\"noreferrer noopener\">m</a>", "m"},
      {"other attributes of a link go", "<a onclick=\"steal()\" href=\"http://e.org\" target=\"_blank\">x</a>",
       "<a href=\"http://e.org\" rel=\"noreferrer noopener\">x</a>", "x"},
      {"nested links each closed once", "<a href=\"http://a\">1<a href=\"data:x\">2</a>3</a>",
       "<a href=\"http://a\" rel=\"noreferrer noopener\">123</a>", "123"},
      {"attribute values escaped", "<a href='http://e.org/?a=1&amp;b=\"2\"&lt;&gt;'>t</a>",
       "<a href=\"http://e.org/?a=1&amp;b=&quot;2&quot;&lt;>\" rel=\"noreferrer noopener\">t</a>", "t"},
      {"span style filtered", "<span style=\"color: red; Font-Weight: bold ;font-style:italic\">x</span>",
       "<span style=\"Font-Weight: bold; font-style:italic\">x</span>",
       "<span style=\"Font-Weight: bold; font-style:italic\">x</span>"},
      {"a span that keeps nothing", "<span style=\"color: red\">x</span>y", "xy", "xy"},
      {"nested styled spans", "<span style=\"font-weight:bold\"><span style=\"font-style:italic\">x</span>y</span>",
       "<span style=\"font-weight:bold\"><span style=\"font-style:italic\">x</span>y</span>",
       "<span style=\"font-weight:bold\"><span style=\"font-style:italic\">x</span>y</span>"},
      {"a styled span inside an unstyled one", "<span><span style=\"font-style:italic\">x</span>y</span>z",
       "<span style=\"font-style:italic\">x</span>yz", "<span style=\"font-style:italic\">x</span>yz"},
      {"script and style content at any depth",
       "<p>a<script>b<i>c<script>d</script>e</i></script>f<style>g</style></p>", "<p>af</p>", "af"},
      {"script in any case", "<div>a<ScRiPt>b</ScRiPt>c</div>", "<div>ac</div>", "ac"},
      {"event handlers and unknown elements go",
       "<p onclick=\"x()\"><img src=\"x\" onerror=\"y()\"/>t<iframe src=\"http://e\">u</iframe></p>", "<p>tu</p>",
       "tu"},
      {"names in any case written in lower case", "<P><STRONG>x</STRONG><Em>y</Em></P>",
       "<p><strong>x</strong><em>y</em></p>", "<strong>x</strong><em>y</em>"},
      {"a prefixed name is another name", "<x:b>p</x:b><x:script>q</x:script>", "pq", "pq"},
      {"comments, CDATA and processing instructions dropped", "a<!--<b>c</b>--><![CDATA[<i>d</i>]]><?pi e?>f", "af",
       "af"},
      {"ampersand", "Tom & Jerry <i>x</i>", "Tom &amp; Jerry <i>x</i>", "Tom &amp; Jerry <i>x</i>"},
      {"no-break space becomes a space", "a&nbsp;b", "a b", "a b"},
      {"a decoded reference stays text", "x &amp;lt; y<b>&amp;#60;script&amp;#62;</b>", "x &lt; y<b>&lt;script&gt;</b>",
       "x &lt; y<b>&lt;script&gt;</b>"},
      {"no markup: unchanged, spaces kept", " a > b ", " a > b ", " a > b "},
      {"markup: trimmed", "<b>x</b> \n", "<b>x</b>", "<b>x</b>"},
      {"empty", "", "", ""},
  });
}

// The fallback differs from the parsed path. Allowed tags are kept without attributes, but links
// and spans go even in notes. Names match only in lower case, so <B> and <SCRIPT> lose their tags
// while their text stays. Unknown references such as &eacute; are kept as written. Text is decoded
// twice and its brackets escaped. Output is not trimmed. A stray <p> stays, while </br> goes.
// <b-x> becomes <b>.
TEST(RichTextSanitizer, RejectedTextTakesThePatternFallback) {
  expectSanitized({
      {"unknown reference", "caf&eacute; <b>ok</b>", "caf&eacute; <b>ok</b>", "caf&eacute; <b>ok</b>"},
      {"tags in capitals go, not trimmed", "<B>x</B> &eacute;", "x &eacute;", "x &eacute;"},
      {"escaped tag stays text", "&lt;script&gt; &eacute;", "&lt;script&gt; &eacute;", "&lt;script&gt; &eacute;"},
      {"kept tag loses its attributes", "<b class=\"x\" onclick=\"y()\">z</b> &eacute; ", "<b>z</b> &eacute; ",
       "<b>z</b> &eacute; "},
      {"script and style blocks go", "a<script src=x>alert(1)</script>b<style>p{}</style>c<br>", "abc<br/>", "abc"},
      {"script in capitals leaves its text", "<SCRIPT>alert(1)</SCRIPT>&eacute;", "alert(1)&eacute;",
       "alert(1)&eacute;"},
      {"links and spans go, a br end tag too",
       "<a href=\"http://e.org\">l</a><span style=\"font-weight:bold\">s</span></br><p>", "ls<p>", "ls"},
      {"a name that only begins an allowed one", "<bold>x</bold><b-x>y</b-x><img src=x onerror=alert(1)>", "x<b>y</b>",
       "x<b>y</b>"},
      {"text decoded twice, brackets escaped", "&amp;lt;i&amp;gt; <> 1 < 2", "&lt;i&gt; &lt;&gt; 1 &lt; 2",
       "&lt;i&gt; &lt;&gt; 1 &lt; 2"},
      {"a name joined by removal is not written", "<b<x>onclick=alert(1)>t", "t", "t"},
      {"unclosed script", "<script>alert(1)", "alert(1)", "alert(1)"},
  });
}

// A reference to a character XML cannot hold comes out as U+FFFD, whichever path took the text,
// so the output always parses again and a note keeps its formats.
TEST(RichTextSanitizer, CharactersXMLCannotHoldBecomeReplacementCharacters) {
  const std::string fffd = "\xEF\xBF\xBD";
  // Covers references on both paths, a reference that only appears after &amp; is decoded, and a
  // raw control byte. Tab, line feed, carriage return and the replacement character itself pass
  // unchanged. An out-of-range value such as 99999999999 also becomes the replacement character.
  expectSanitized({
      {"NUL", "<b>a&#0;b</b>", "<b>a" + fffd + "b</b>", "<b>a" + fffd + "b</b>"},
      {"a control character, decimal and hexadecimal", "<i>&#1;&#x1F;</i>", "<i>" + fffd + fffd + "</i>",
       "<i>" + fffd + fffd + "</i>"},
      {"the two non-characters", "<i>&#xFFFE;&#65535;</i>", "<i>" + fffd + fffd + "</i>", "<i>" + fffd + fffd + "</i>"},
      {"a surrogate and a value past the last character", "<i>&#xD800;&#99999999999;</i>", "<i>" + fffd + fffd + "</i>",
       "<i>" + fffd + fffd + "</i>"},
      {"tab, line ends and U+FFFD stay", "<i>&#9;&#10;&#13;&#xFFFD;</i>", "<i>\t\n\r" + fffd + "</i>",
       "<i>\t\n\r" + fffd + "</i>"},
      {"formed by the second decoding", "<b>&amp;#1;</b>", "<b>" + fffd + "</b>", "<b>" + fffd + "</b>"},
      {"in the fallback", "caf&eacute;&#1;<b>x</b>", "caf&eacute;" + fffd + "<b>x</b>",
       "caf&eacute;" + fffd + "<b>x</b>"},
      {"a raw control character in the fallback", "<b>a\x01</b>", "<b>a" + fffd + "</b>", "<b>a" + fffd + "</b>"},
  });
  // note() must handle the same case in attributed text: the replacement character lands in the
  // text and the bold run is still there.
  const AttributedText shown = ZoteroHTML::note("<p><b>bold</b> &#1;</p>");
  EXPECT_EQ(shown.text, "bold " + fffd);
  ASSERT_EQ(shown.runs.size(), 1u) << "the formats survive";
  EXPECT_TRUE(shown.runs[0].strongEmphasis);
}

// Declarations are split on ';'. Empty ones and surrounding whitespace are dropped, and kept ones
// are rejoined with "; " while keeping their inner spacing, capitals and a newline before the ';'.
// font-weight-x does not count as a font declaration. When nothing is kept, the result is empty.
TEST(RichTextSanitizer, StyleFilterKeepsFontDeclarationsWhole) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"color: red; Font-Weight: bold ;font-style:italic", "Font-Weight: bold; font-style:italic"},
      {";;\t font-variant : small-caps \t;;", "font-variant : small-caps"},
      {"::font-weight:bold", "::font-weight:bold"},
      {"font-weight", "font-weight"},
      {"font-weight-x: 1; background: url(javascript:x)", ""},
      {"font-style: italic\n; color: red", "font-style: italic\n"},
      {"", ""},
  };
  for (const auto& [style, kept] : cases) EXPECT_EQ(detail::filterStyle(style), kept) << style;
}

TEST(RichTextSanitizer, AllowedPatternIsSortedLowerCase) {
  // Names come out lower case, sorted and joined by |, in the form of a regular-expression
  // alternation.
  EXPECT_EQ(detail::allowedPattern(detail::fieldTags()), "b|em|i|span|strong|sub|sup");
  EXPECT_EQ(detail::allowedPattern(detail::noteTags()), "a|b|blockquote|br|div|em|i|li|ol|p|span|strong|sub|sup|ul");
}

// The fallback's removal steps alone, where the word boundary after a name decides.
TEST(RichTextSanitizer, FallbackTagRemovalFollowsWordBoundaries) {
  // A tag survives only when an allowed name is followed by a word boundary. é, a combining mark,
  // a digit or an underscore continue the word, so those tags are removed, while "<b.x>" stays
  // untouched at this step. A space or extra slash before the name removes the tag. "<x<b>" goes
  // whole. A < without a closing > is kept. Style and script blocks go with their content, but an
  // unclosed script keeps its text.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"<b>x</b>", "<b>x</b>"},
      {"<br/><br>", "<br/><br>"},
      {"<bé>x</bé>", "x"},
      {"<b\xCC\x81>x", "x"},  // a combining mark after the name: no boundary
      {"<b1>x<b_>", "x"},
      {"<b.x>", "<b.x>"},
      {"</ b>< b><//b>", ""},
      {"<>x</>", "<>x"},
      {"<x<b>", ""},
      {"<i", "<i"},
      {"a<style>x</style>b<script>y</script>c<script>z", "abcz"},
  };
  // Uses the note allow list, so b, br and i count as allowed here.
  for (const auto& [text, kept] : cases) EXPECT_EQ(detail::stripDisallowedTags(text, detail::noteTags()), kept) << text;
}

}  // namespace
}  // namespace orvale::api
