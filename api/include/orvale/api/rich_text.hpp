#pragma once

// Zotero-style rich text: item fields that may hold a few inline tags, and notes written in HTML.
// Stateless operations that reduce such text to a small allow-listed subset of HTML, strip it to
// plain text, decode character references, and turn it into text with attribute runs for display.
// Every operation takes UTF-8 text (ill-formed sequences are read as U+FFFD), never fails and may
// run on any thread.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvale::api {

// One range of AttributedText::text that carries at least one attribute.
struct AttributedRun {
  std::size_t begin = 0;  // byte offsets into the text, on code point boundaries
  std::size_t end = 0;
  bool emphasis = false;
  bool strongEmphasis = false;
  std::optional<std::string> link{};  // an absolute http or https URL, or a mailto address
  int baselineOffset = 0;             // points: +4 raised, -2 lowered, 0 on the baseline

  bool operator==(const AttributedRun&) const = default;
};

// Text for display: plain characters (line breaks and list markers included, no markup) and the
// runs that carry attributes, in order, never overlapping; adjacent runs differ in some attribute.
// Text outside every run has none.
struct AttributedText {
  std::string text{};
  std::vector<AttributedRun> runs{};

  bool operator==(const AttributedText&) const = default;
};

namespace ZoteroHTML {

// The text reduced to the tags allowed in item fields: i, b, em, strong, sub, sup and span (with
// a style that keeps only font-variant, font-style and font-weight declarations).
std::string sanitizeField(std::string_view text);

// The field tags plus p, br, div, ul, ol, li, blockquote and a (only with an http, https or
// mailto address, written with rel="noreferrer noopener"). The output never holds a character
// XML cannot hold: such characters come out as U+FFFD.
std::string sanitizeNote(std::string_view text);

// The text with every tag removed and character references decoded, trimmed of white space.
std::string plain(std::string_view text);

// Numeric references and the named ones amp, lt, gt, quot, apos and nbsp (the last as an ordinary
// space) decoded, names without regard to case; a reference that a decoding forms is decoded too.
std::string decodeEntities(std::string_view text);

// Whether the text holds "<" or "&".
bool hasMarkup(std::string_view text);

// HTML-style text made acceptable to an XML parser where that is cheap: "&nbsp;" as a numeric
// reference, a lone "&" escaped, "<br>" closed, a numeric reference to a character XML cannot
// hold ("&#0;", "&#xFFFE;") written as one to U+FFFD.
std::string xmlFriendly(std::string_view text);

// sanitizeField and sanitizeNote of the text rendered for display: emphasis, strong emphasis,
// raised and lowered runs, links (notes only), line breaks and list markers ("1. ", "• ").
AttributedText field(std::string_view text);
AttributedText note(std::string_view text);

}  // namespace ZoteroHTML

}  // namespace orvale::api
