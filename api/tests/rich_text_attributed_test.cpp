/*
 * These tests cover ZoteroHTML::note and ZoteroHTML::field, which turn markup into AttributedText:
 * plain text plus runs, each a byte range carrying emphasis, strong emphasis, a baseline offset or
 * a link. The helper functions build expected runs from a default run, and each case compares the
 * text and the runs exactly. A recording handler writes the parser's callbacks as strings. The
 * same event list must then come out whether the markup parser gets the document whole or fed in
 * pieces of one to three bytes.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../src/markup_parser.hpp"
#include "orvale/api/rich_text.hpp"

namespace orvale::api {
namespace {

// A default run has no attributes; the other builders start from it and set one flag or value.
AttributedRun plainRun(std::size_t begin, std::size_t end) {
  AttributedRun run;
  run.begin = begin;
  run.end = end;
  return run;
}
AttributedRun emphasisRun(std::size_t begin, std::size_t end) {
  AttributedRun run = plainRun(begin, end);
  run.emphasis = true;
  return run;
}
AttributedRun strongRun(std::size_t begin, std::size_t end) {
  AttributedRun run = plainRun(begin, end);
  run.strongEmphasis = true;
  return run;
}
AttributedRun bothFlagsRun(std::size_t begin, std::size_t end) {
  AttributedRun run = emphasisRun(begin, end);
  run.strongEmphasis = true;
  return run;
}
AttributedRun offsetRun(std::size_t begin, std::size_t end, int points) {
  AttributedRun run = plainRun(begin, end);
  run.baselineOffset = points;
  return run;
}
AttributedRun linkRun(std::size_t begin, std::size_t end, std::string url) {
  AttributedRun run = plainRun(begin, end);
  run.link = std::move(url);
  return run;
}

struct AttributedCase {
  std::string name;
  std::string input;
  AttributedText expected;
  // Picks ZoteroHTML::field instead of ZoteroHTML::note for the case.
  bool field = false;
};

TEST(RichTextAttributed, BlocksListsAndAttributes) {
  // Run offsets count UTF-8 bytes. In "multi-byte characters", é fills bytes 0–2, bold ü€ fills
  // 2–7, the 4-byte emoji fills 7–11 and italic x fills 11–12. Superscript moves the baseline by
  // +4 and subscript by −2; a sup inside a sub keeps the outer −2. Links appear only in notes, and
  // only for the http, https and well-formed mailto hrefs shown. Input the parser rejects comes
  // back unchanged as plain text. After parsing, references are decoded once more, so "&amp;amp;"
  // ends as "&".
  const std::vector<AttributedCase> cases = {
      {"paragraphs", "<p>One</p><p>Two</p>", {"One\nTwo", {}}},
      {"bullets", "<ul><li>a</li><li>b</li></ul>", {"\u2022 a\n\u2022 b", {}}},
      {"numbers", "<ol><li>a</li><li>b</li></ol>", {"1. a\n2. b", {}}},
      {"nested list numbered by the inner one",
       "<ol><li>a<ul><li>b</li><li>c</li></ul></li><li>d</li></ol>",
       {"1. a\n\u2022 b\n\u2022 c\n2. d", {}}},
      {"line break", "a<br>b", {"a\nb", {}}},
      {"no line break after another", "a<br><br>b", {"a\nb", {}}},
      {"white space between blocks goes, inside a paragraph stays",
       "<p>a</p>\n  <p>x <b>y</b>\n<i>z</i></p>\n",
       {"a\nx y\nz", {strongRun(4, 5), emphasisRun(6, 7)}}},
      {"raised", "x<sup>2</sup>", {"x2", {offsetRun(1, 2, 4)}}, true},
      {"lowered", "H<sub>2</sub>O", {"H2O", {offsetRun(1, 2, -2)}}, true},
      {"sup inside sub", "<sub>a<sup>2</sup></sub>", {"a2", {offsetRun(0, 1, -2)}}, true},
      {"both flags", "<b><i>x</i></b>", {"x", {bothFlagsRun(0, 1)}}},
      {"styled span", "<span style=\"font-weight:700; font-style:italic\">x</span>", {"x", {bothFlagsRun(0, 1)}}},
      {"small caps", "<span style=\"font-variant:small-caps\">x</span>", {"x", {}}},
      {"adjacent equal runs merged",
       "<b>a</b><strong>b</strong><i>c</i>",
       {"abc", {strongRun(0, 2), emphasisRun(2, 3)}}},
      {"link in a note",
       "see <a href=\"https://example.org/p?q=1\">this</a>",
       {"see this", {linkRun(4, 8, "https://example.org/p?q=1")}}},
      {"innermost link wins",
       "<a href=\"https://a.org/\">x<a href=\"http://b.org/\">y</a></a>",
       {"xy", {linkRun(0, 1, "https://a.org/"), linkRun(1, 2, "http://b.org/")}}},
      {"no link in a field", "<a href=\"https://example.org\">this</a>", {"this", {}}, true},
      {"a mailto link keeps its link",
       "write to <a href=\"mailto:me@example.org?subject=Hi%20there\">me</a>",
       {"write to me", {linkRun(9, 11, "mailto:me@example.org?subject=Hi%20there")}}},
      {"a mailto scheme in capitals",
       "<a href=\"MAILTO:me@example.org\">me</a>",
       {"me", {linkRun(0, 2, "MAILTO:me@example.org")}}},
      {"a mailto address that is no URI has no link",
       "<a href=\"mailto:a b@example.org\">x</a><a href=\"mailto:%zz\">y</a><a href=\"mailto:\xC3\xA9@e.org\">z</a>",
       {"xyz", {}}},
      {"another scheme gives the text only",
       "<a href=\"ftp://example.org\">f</a><a href=\"javascript:x\">j</a>",
       {"fj", {}}},
      {"rejected by the parser: plain text", "caf&eacute;", {"caf&eacute;", {}}},
      {"multi-byte characters",
       "\xC3\xA9<b>\xC3\xBC\xE2\x82\xAC</b>\xF0\x9F\x98\x80<i>x</i>",
       {"\xC3\xA9\xC3\xBC\xE2\x82\xAC\xF0\x9F\x98\x80x", {strongRun(2, 7), emphasisRun(11, 12)}}},
      {"trailing breaks and spaces removed with their runs", "<p><b>x </b></p><p> </p>", {"x", {strongRun(0, 1)}}},
      {"references decoded once more", "a &amp;amp; b", {"a & b", {}}},
      {"no markup", "a  b ", {"a  b ", {}}},
      {"empty", "", {"", {}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name + ": " + c.input);
    // The same input can give different runs from field and note (for example, links are dropped
    // in fields), so the flag decides which one is checked.
    const AttributedText got = c.field ? ZoteroHTML::field(c.input) : ZoteroHTML::note(c.input);
    EXPECT_EQ(got.text, c.expected.text);
    EXPECT_EQ(got.runs, c.expected.runs);
  }
}

struct RecordingMarkupHandler final : detail::MarkupHandler {
  std::vector<std::string> events;
  void elementStart(std::string_view name, const detail::MarkupAttributes& attributes) override {
    std::string event = "<" + std::string(name);
    // Attribute values are written without quotes, so the expected strings show them after parsing
    // has decoded their references.
    for (const auto& a : attributes) event += " " + a.name + "=" + a.value;
    events.push_back(event + ">");
  }
  void elementEnd(std::string_view name) override { events.push_back("</" + std::string(name) + ">"); }
  void text(std::string_view text) override { events.push_back("text:" + std::string(text)); }
};

// libxml2 hands text over in pieces (at every reference, at buffer ends); the handler sees whole
// text nodes however the document arrives.
TEST(RichTextAttributed, TextNodesArriveWholeHoweverTheDocumentIsSplit) {
  // The document mixes character references in an attribute and in text with a prefixed element
  // name, a comment and a CDATA section. Each reference is decoded exactly once ("&amp;#38;"
  // becomes "&#38;"). The comment splits "t" and "u" into separate text events. The CDATA's "v" is
  // never reported.
  const std::string document =
      "<body><x:p a='1&amp;2&#38;&amp;#38;&lt;'>x &amp;lt; y &#233;\xC3\xA9 &#x1F600; "
      "z</x:p>t<!--c-->u<![CDATA[v]]>w</body>";
  RecordingMarkupHandler whole;
  ASSERT_TRUE(detail::parseMarkup(document, whole));
  const std::vector<std::string> expected = {"<body>",
                                             "<x:p a=1&2&&#38;<>",
                                             "text:x &lt; y \xC3\xA9\xC3\xA9 \xF0\x9F\x98\x80 z",
                                             "</x:p>",
                                             "text:t",
                                             "text:u",
                                             "text:w",
                                             "</body>"};
  EXPECT_EQ(whole.events, expected);
  // Pieces of one, two and three bytes split tags, references and multi-byte characters at every
  // position. The handler must still see the same whole events.
  for (std::size_t size = 1; size <= 3; ++size) {
    RecordingMarkupHandler pieces;
    detail::MarkupParser parser(pieces);
    for (std::size_t at = 0; at < document.size(); at += size) parser.feed(std::string_view(document).substr(at, size));
    ASSERT_TRUE(parser.finish());
    EXPECT_EQ(pieces.events, expected) << "pieces of " << size;
  }
}

TEST(RichTextAttributed, ParserRefusesWhatIsNotWellFormed) {
  // Each of these must be refused: an undeclared named entity, a mismatched end tag, &#0;, content
  // after the root element, a DOCTYPE with an entity declaration inside the body, a byte that is
  // not UTF-8, and a duplicate attribute.
  for (const std::string document :
       {"<body>caf&eacute;</body>", "<body><b></body>", "<body>&#0;</body>", "<body>a</body><p/>",
        "<body><!DOCTYPE x [<!ENTITY e 'y'>]>&e;</body>", "<body>\xFF</body>", "<body><a x='1' x='2'/></body>"}) {
    RecordingMarkupHandler handler;
    EXPECT_FALSE(detail::parseMarkup(document, handler)) << document;
  }
  // 5000 nested, unclosed span elements must also give false.
  std::string deep = "<body>";
  for (int i = 0; i < 5000; ++i) deep += "<span>";
  RecordingMarkupHandler handler;
  EXPECT_FALSE(detail::parseMarkup(deep, handler));
}

}  // namespace
}  // namespace orvale::api
