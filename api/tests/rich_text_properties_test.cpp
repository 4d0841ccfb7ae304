// Generated hostile HTML, well-formed and not: whatever goes in, the sanitised output read by a
// browser-style HTML parser holds only allowed elements, the three allowed attributes and links
// to http, https and mailto addresses; the attributed runs stay inside their text.
#include <gtest/gtest.h>
#include <libxml/HTMLparser.h>

#include <algorithm>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "orvale/api/rich_text.hpp"

namespace orvale::api {
namespace {

// Pieces that soup joins at random. Each is a whole tag, half a tag, a reference or a bare special
// character, so joining them gives split, unbalanced and partly escaped markup. Some pieces only
// become dangerous once they are joined to the next piece.
const std::vector<std::string> kRichTextFragments = {
    "x",
    " ",
    "\n",
    "caf\xC3\xA9",
    "&",
    "<",
    ">",
    "\"",
    "'",
    "=",
    "/",
    "</",
    "&amp;",
    "&lt;",
    "&gt;",
    "&eacute;",
    "&nbsp;",
    "&#60;",
    "&#x3C;",
    "&lt;script&gt;alert(1)&lt;/script&gt;",
    "&amp;lt;img src=x onerror=y&amp;gt;",
    "<!--",
    "-->",
    "<![CDATA[<script>x</script>]]>",
    "<?pi x?>",
    "<br>",
    "<br/>",
    "</br>",
    "<p>",
    "</p>",
    "<b>",
    "</b>",
    "<B onclick='x()'>",
    "</B>",
    "<i class=\"c\">",
    "</i>",
    "<em/>",
    "<sub>",
    "</sub>",
    "<sup>",
    "</sup>",
    "<ul>",
    "</ul>",
    "<ol>",
    "</ol>",
    "<li>",
    "</li>",
    "<div>",
    "</div>",
    "<blockquote>",
    "</blockquote>",
    "<strong>",
    "</strong>",
    "<a href=\"javascript:alert(1)\">",
    "<a href='http://e.org/?a=\"b\"&lt;'>",
    "<a href=\"HTTPS://e.org\" onmouseover=\"y()\">",
    "<a href=\"mailto:m@e.org\">",
    "<a href='&#106;avascript:x'>",
    "<a href=\" javascript:x\">",
    "<a href='data:text/html,<script>x</script>'>",
    "<a>",
    "</a>",
    "<x:a href='javascript:x'>",
    "</x:a>",
    "<span style=\"font-weight:bold;background:url(javascript:x)\">",
    "<span style='font-style:\"><script>'>",
    "<span>",
    "</span>",
    "<script>",
    "</script>",
    "<SCRIPT>",
    "</SCRIPT>",
    "<script src=x>",
    "<style>",
    "</style>",
    "<img src=x onerror=alert(1)>",
    "<img src=\"x\" onerror=\"alert(1)\"/>",
    "<svg onload=alert(1)>",
    "<iframe src=javascript:x>",
    "<b<x>onclick=alert(1)>",
    "<a<x> href=javascript:x>",
    "<spanx style=x>",
    "<b-x onclick=y>",
    "<p/onclick=x>",
};

// Templates for tree. Each % is replaced by its own recursively generated subtree, so the output
// is balanced, nested markup that mixes allowed elements with disallowed elements and attributes.
const std::vector<std::string> kRichTextWellFormed = {
    "<p>%</p>",
    "<b>%</b>",
    "<i onclick=\"x()\">%</i>",
    "<span style=\"font-weight:700; color:red\">%</span>",
    "<a href=\"http://e.org/%22\" onclick=\"x\">%</a>",
    "<a href=\"javascript:alert(1)\">%</a>",
    "<ul><li>%</li></ul>",
    "<ol><li>%</li><li>%</li></ol>",
    "<script>%</script>",
    "<style>%</style>",
    "<iframe src=\"javascript:x\">%</iframe>",
    "<svg:svg onload=\"x()\">%</svg:svg>",
    "<div>%</div>",
    "<blockquote>%</blockquote>",
    "<sub>%</sub>",
    "<sup>%</sup>",
    "<img src=\"x\" onerror=\"alert(1)\"/>%",
};

// Joins 1 to 30 fragments: random() % 30 gives 0..29, plus one. Repeats are allowed, and every
// draw advances the shared generator, so each input depends on every draw before it.
std::string soup(std::mt19937& random) {
  std::string text;
  for (int n = 1 + static_cast<int>(random() % 30); n > 0; --n)
    text += kRichTextFragments[random() % kRichTextFragments.size()];
  return text;
}

std::string tree(std::mt19937& random, int depth) {
  // Stops at depth 0, and otherwise stops with one chance in three, returning a leaf that may
  // already hold a reference. Called with depth 4, nesting reaches at most four templates.
  if (depth == 0 || random() % 3 == 0) {
    static const std::vector<std::string> texts = {"x", " y ", "&amp;", "&lt;b&gt;", "a&nbsp;b", "\n", "&#233;"};
    return texts[random() % texts.size()];
  }
  std::string shape = kRichTextWellFormed[random() % kRichTextWellFormed.size()];
  std::string out;
  // Each % makes a separate recursive call, so the two % in the ol template get different
  // children. Every other character is copied as it is.
  for (char c : shape) out += c == '%' ? tree(random, depth - 1) : std::string(1, c);
  return out;
}

bool allowedLink(std::string href) {
  std::transform(href.begin(), href.end(), href.begin(), [](unsigned char c) { return std::tolower(c); });
  return href.starts_with("http://") || href.starts_with("https://") || href.starts_with("mailto:");
}

// Siblings are walked by the loop and children by recursion, so every element in the parsed tree
// is checked. Text and comment nodes are skipped. html and body pass because expectSafe wraps the
// output in them.
void expectOnlyAllowedMarkup(xmlNode* node, const std::set<std::string>& allowed, const std::string& input,
                             const std::string& output) {
  for (; node; node = node->next) {
    if (node->type != XML_ELEMENT_NODE) continue;
    const std::string name = reinterpret_cast<const char*>(node->name);
    EXPECT_TRUE(allowed.count(name) || name == "html" || name == "body")
        << name << " in " << output << " from " << input;
    for (xmlAttr* attribute = node->properties; attribute; attribute = attribute->next) {
      const std::string attributeName = reinterpret_cast<const char*>(attribute->name);
      // Reads the attribute value as the parser decoded it, so an href written with character
      // references is judged in its decoded form. The caller owns the returned buffer, hence
      // xmlFree, and a null value counts as empty.
      xmlChar* value = xmlNodeGetContent(reinterpret_cast<xmlNode*>(attribute));
      const std::string text = value ? reinterpret_cast<const char*>(value) : "";
      xmlFree(value);
      // Only three attributes may remain: href on a, which must also have an allowed scheme, rel
      // on a, and style on span. Any other attribute on any element fails. The values of rel and
      // style are not checked here.
      if (name == "a" && attributeName == "href") {
        EXPECT_TRUE(allowedLink(text)) << text << " in " << output << " from " << input;
      } else {
        EXPECT_TRUE((name == "a" && attributeName == "rel") || (name == "span" && attributeName == "style"))
            << name << " " << attributeName << " in " << output << " from " << input;
      }
    }
    expectOnlyAllowedMarkup(node->children, allowed, input, output);
  }
}

void expectSafe(const std::string& output, const std::set<std::string>& allowed, const std::string& input) {
  const std::string page = "<html><body>" + output + "</body></html>";
  // Errors and warnings are silenced because broken output is expected. HTML_PARSE_NONET keeps the
  // parser from loading anything over the network.
  htmlDocPtr document = htmlReadMemory(page.data(), static_cast<int>(page.size()), nullptr, "UTF-8",
                                       HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING | HTML_PARSE_NONET);
  // An ASSERT in a void helper returns only from the helper. The test loop's HasFailure check then
  // ends the run.
  ASSERT_NE(document, nullptr);
  expectOnlyAllowedMarkup(xmlDocGetRootElement(document), allowed, input, output);
  xmlFreeDoc(document);
}

// Runs must be ordered, must not overlap (each begins at or after the previous end), must not be
// empty, and must lie within the text. Neither boundary may land on a UTF-8 continuation byte (top
// bits 10), so a run never splits a multi-byte character. A boundary equal to the text size has no
// byte to test and is skipped.
void expectRunsInside(const AttributedText& text) {
  std::size_t previous = 0;
  for (const auto& run : text.runs) {
    ASSERT_LE(previous, run.begin);
    ASSERT_LT(run.begin, run.end);
    ASSERT_LE(run.end, text.text.size());
    for (std::size_t at : {run.begin, run.end}) {
      if (at < text.text.size()) {
        EXPECT_NE(static_cast<unsigned char>(text.text[at]) & 0xC0, 0x80);
      }
    }
    previous = run.end;
  }
}

// Seed 11 is fixed, so a failure repeats on the next run. Odd rounds use soup and even rounds use
// tree at depth 4. Every input goes through both sanitizers and both attributed-text conversions.
// Notes allow block, list and link elements, while fields allow only inline ones.
TEST(RichTextProperties, SanitisedOutputHoldsOnlyAllowedMarkup) {
  const std::set<std::string> note = {"a",  "b", "blockquote", "br",     "div", "em",  "i", "li",
                                      "ol", "p", "span",       "strong", "sub", "sup", "ul"};
  const std::set<std::string> field = {"b", "em", "i", "span", "strong", "sub", "sup"};
  std::mt19937 random(11);
  for (int round = 0; round < 1500; ++round) {
    const std::string input = round % 2 ? soup(random) : tree(random, 4);
    expectSafe(ZoteroHTML::sanitizeNote(input), note, input);
    expectSafe(ZoteroHTML::sanitizeField(input), field, input);
    expectRunsInside(ZoteroHTML::note(input));
    expectRunsInside(ZoteroHTML::field(input));
    // Stops at the first failing round, so the log shows one offending input instead of up to
    // 1500.
    if (HasFailure()) return;
  }
}

}  // namespace
}  // namespace orvale::api
