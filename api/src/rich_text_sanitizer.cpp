/*
 * Reduces rich text to a fixed set of tags, rewritten so the output can be parsed again as markup.
 * sanitize() makes the text XML-friendly and wraps it in a body element. The markup parser then
 * drives a SanitizerDelegate, which re-emits allowed elements in lower case, drops script and
 * style content, keeps only font declarations on spans and only http, https and mailto links, and
 * re-escapes the text. When parsing fails, fallbackSanitize works on the raw string instead: it
 * cuts script and style blocks and disallowed tags by pattern, then writes allowed tags bare and
 * escapes the text between them. Either result is trimmed of surrounding spaces and line breaks.
 */
#include "rich_text_sanitizer.hpp"

#include <algorithm>

#include "orvale/api/rich_text.hpp"
#include "orvale/api/unicode.hpp"
#include "rich_text_scan.hpp"

namespace orvale::api {

namespace detail {

namespace {

// Escapes only the three characters that could begin markup or a reference; every other byte,
// multi-byte UTF-8 included, is copied as is.
void appendEscapedText(std::string& out, std::string_view text) {
  for (char c : text) {
    switch (c) {
      case '&': out.append("&amp;"); break;
      case '<': out.append("&lt;"); break;
      case '>': out.append("&gt;"); break;
      default: out.push_back(c);
    }
  }
}

// ">" needs no escape inside a quoted value.
void appendEscapedAttribute(std::string& out, std::string_view value) {
  for (char c : value) {
    switch (c) {
      case '&': out.append("&amp;"); break;
      case '"': out.append("&quot;"); break;
      case '<': out.append("&lt;"); break;
      default: out.push_back(c);
    }
  }
}

// Writes a leading space, the name and the quoted, escaped value, so calls can follow one another
// after the tag name.
void appendAttribute(std::string& out, std::string_view name, std::string_view value) {
  out.push_back(' ');
  out.append(name);
  out.append("=\"");
  appendEscapedAttribute(out, value);
  out.push_back('"');
}

bool isScriptOrStyle(std::string_view upper) { return upper == "SCRIPT" || upper == "STYLE"; }

// Returns an empty view when only spaces and tabs remain; line breaks and other white space are
// not trimmed.
std::string_view trimmedSpacesAndTabs(std::string_view text) {
  const std::size_t first = text.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

}  // namespace

// Names are upper case, as upperName produces, so allows() compares them directly; each list is
// built once on first use.
const TagNames& fieldTags() {
  static const TagNames tags{"I", "B", "EM", "STRONG", "SUB", "SUP", "SPAN"};
  return tags;
}

const TagNames& noteTags() {
  static const TagNames tags{"I",  "B",   "EM", "STRONG", "SUB", "SUP",        "SPAN", "P",
                             "BR", "DIV", "UL", "OL",     "LI",  "BLOCKQUOTE", "A"};
  return tags;
}

// ASCII names are upper-cased byte by byte ("em" gives "EM"); any byte of 0x80 or above sends the
// whole name through the Unicode mapping instead.
std::string upperName(std::string_view name) {
  const bool ascii = std::all_of(name.begin(), name.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
  if (!ascii) return unicode::toUpper(name);
  std::string upper(name);
  for (char& c : upper)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return upper;
}

bool hasAllowedLinkScheme(std::string_view href) {
  // Lower-casing by the full Unicode mapping makes no other text begin with these ASCII words.
  const std::string lower = asciiLowered(href.substr(0, 8));
  return lower.starts_with("http://") || lower.starts_with("https://") || lower.starts_with("mailto:");
}

std::string filterStyle(std::string_view style) {
  std::string kept;
  std::size_t start = 0;
  // The condition is <= so the piece after the last semicolon is examined too; empty pieces, such
  // as the one after a trailing ";", are skipped.
  while (start <= style.size()) {
    const std::size_t end = std::min(style.find(';', start), style.size());
    const std::string_view piece = trimmedSpacesAndTabs(style.substr(start, end - start));
    start = end + 1;
    if (piece.empty()) continue;
    // Leading colons are skipped, the property is cut at the next colon, trimmed and compared
    // without case. For example, "color: red; Font-Weight: bold" keeps "Font-Weight: bold" whole,
    // value included.
    std::string_view property = piece.substr(std::min(piece.find_first_not_of(':'), piece.size()));
    property = trimmedSpacesAndTabs(property.substr(0, property.find(':')));
    const std::string lower = unicode::toLower(property);
    if (lower != "font-variant" && lower != "font-style" && lower != "font-weight") continue;
    // Kept declarations are joined with "; " whatever separator stood between them.
    if (!kept.empty()) kept.append("; ");
    kept.append(piece);
  }
  return kept;
}

// Lower-cases and sorts the names and joins them with "|", so {"I", "B"} gives "b|i".
std::string allowedPattern(const TagNames& allowed) {
  std::vector<std::string> names;
  for (std::string_view name : allowed) names.push_back(asciiLowered(name));
  std::sort(names.begin(), names.end());
  std::string pattern;
  for (const auto& name : names) {
    if (!pattern.empty()) pattern.push_back('|');
    pattern.append(name);
  }
  return pattern;
}

bool SanitizerDelegate::allows(std::string_view upper) const {
  return std::find(allowed_.begin(), allowed_.end(), upper) != allowed_.end();
}

void SanitizerDelegate::elementStart(std::string_view name, const MarkupAttributes& attributes) {
  const std::string upper = upperName(name);
  if (isScriptOrStyle(upper)) {
    ++skipDepth_;
    return;
  }
  // A disallowed element loses only its tags; its text still reaches the output through text().
  if (skipDepth_ > 0 || !allows(upper)) return;
  if (upper == "BR") {
    output_.append("<br/>");
  } else if (upper == "A") {
    // A missing href counts as empty and so fails the scheme check.
    const std::string_view href = attributeValue(attributes, "href").value_or("");
    const bool written = hasAllowedLinkScheme(href);
    if (written) {
      output_.append("<a");
      appendAttribute(output_, "href", href);
      appendAttribute(output_, "rel", "noreferrer noopener");
      output_.push_back('>');
    }
    // The flag is pushed even when nothing was written, so the matching end tag closes only
    // written anchors; spans keep openSpan_ the same way.
    openAnchor_.push_back(written);
  } else if (upper == "SPAN") {
    const std::string style = filterStyle(attributeValue(attributes, "style").value_or(""));
    if (!style.empty()) {
      output_.append("<span");
      appendAttribute(output_, "style", style);
      output_.push_back('>');
    }
    openSpan_.push_back(!style.empty());
  } else {
    output_.push_back('<');
    // Other allowed elements are written without any of their attributes.
    output_.append(asciiLowered(upper));
    output_.push_back('>');
  }
}

void SanitizerDelegate::elementEnd(std::string_view name) {
  const std::string upper = upperName(name);
  if (isScriptOrStyle(upper)) {
    skipDepth_ = std::max(skipDepth_ - 1, 0);
    return;
  }
  // BR was written self-closing, so its end event writes nothing.
  if (skipDepth_ > 0 || !allows(upper) || upper == "BR") return;
  std::vector<bool>* open = upper == "A" ? &openAnchor_ : upper == "SPAN" ? &openSpan_ : nullptr;
  if (open) {
    // An end tag with no recorded start writes nothing.
    if (open->empty()) return;
    const bool written = open->back();
    open->pop_back();
    if (written) output_.append(upper == "A" ? "</a>" : "</span>");
    return;
  }
  output_.append("</");
  output_.append(asciiLowered(upper));
  output_.push_back('>');
}

void SanitizerDelegate::text(std::string_view text) {
  if (skipDepth_ > 0) return;
  // The second decoding can name a character XML cannot hold ("&amp;#1;"); the output must
  // always parse again.
  std::string decoded;
  if (text.find('&') != std::string_view::npos) {
    decoded = ZoteroHTML::decodeEntities(text);
    text = decoded;
  }
  std::string storage;
  // Decoded text is escaped again, so a decoded "<" cannot turn into a tag.
  appendEscapedText(output_, xmlCharactersOnly(text, storage));
}

namespace {

// Every "<NAME[^>]*>[\s\S]*?</NAME>" removed, leftmost first. Once no closing tag follows, no
// later block can match either, so the scan stops there.
std::string withoutBlocks(std::string_view text, std::string_view name) {
  // The name is matched as given, case-sensitively; for example, "a<script>x</script>b" gives
  // "ab".
  const std::string open = "<" + std::string(name);
  const std::string close = "</" + std::string(name) + ">";
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  for (;;) {
    const std::size_t start = text.find(open, i);
    if (start == std::string_view::npos) break;
    const std::size_t tagEnd = text.find('>', start + open.size());
    if (tagEnd == std::string_view::npos) break;
    const std::size_t end = text.find(close, tagEnd + 1);
    if (end == std::string_view::npos) break;
    out.append(text.substr(i, start - i));
    i = end + close.size();
  }
  out.append(text.substr(i));
  return out;
}

// "(?:NAMES)\b" at `at`.
bool allowedNameAt(std::string_view text, std::size_t at, const std::vector<std::string>& names) {
  // An offset past the end matches nothing; compare() stops at the end, so a name cut off by it
  // does not match.
  if (at > text.size()) return false;
  for (const auto& name : names)
    if (text.compare(at, name.size(), name) == 0 && wordEndsAt(text, at + name.size())) return true;
  return false;
}

// With `closingOnly` false, every "<(?!\/?(?:NAMES)\b)[^>]+>" removed; with it true, every
// "</(?!(?:NAMES)\b)[^>]+>".
std::string withoutOtherTags(std::string_view text, const std::vector<std::string>& names, bool closingOnly) {
  std::string out;
  out.reserve(text.size());
  std::size_t copied = 0;
  std::size_t at = 0;
  for (;;) {
    at = text.find(closingOnly ? "</" : "<", at);
    if (at == std::string_view::npos) break;
    const std::size_t nameAt = at + (closingOnly ? 2 : 1);
    // In the first pass a "/" followed by an allowed name also counts as allowed, so allowed
    // closing tags survive both passes.
    const bool allowed =
        allowedNameAt(text, nameAt, names) ||
        (!closingOnly && nameAt < text.size() && text[nameAt] == '/' && allowedNameAt(text, nameAt + 1, names));
    if (allowed) {
      // An allowed tag is passed by one byte only, so any "<" inside it is examined on its own.
      ++at;
      continue;
    }
    const std::size_t end = text.find('>', nameAt);
    if (end == std::string_view::npos) break;  // nor after any later "<"
    // A ">" right at the name position ("<>" or "</>") does not match "[^>]+", so the scan moves
    // on.
    if (end == nameAt) {
      ++at;
      continue;
    }
    out.append(text.substr(copied, at - copied));
    // The tag through its ">" is dropped, and copying resumes after it.
    copied = at = end + 1;
  }
  out.append(text.substr(copied));
  return out;
}

std::vector<std::string> alternatives(const TagNames& allowed) {
  const std::string pattern = allowedPattern(allowed);
  std::vector<std::string> names;
  // Splits the pattern back into names, now lower case and sorted; with <= the name after the last
  // bar is taken too.
  for (std::size_t start = 0; start <= pattern.size();) {
    const std::size_t bar = std::min(pattern.find('|', start), pattern.size());
    names.emplace_back(pattern.substr(start, bar - start));
    start = bar + 1;
  }
  return names;
}

void appendFallbackText(std::string& out, std::string_view text) {
  std::string storage;
  // Entities are decoded twice, and only characters XML can hold are kept.
  const std::string decoded = ZoteroHTML::decodeEntities(ZoteroHTML::decodeEntities(text));
  for (char c : xmlCharactersOnly(decoded, storage)) {
    if (c == '<') {
      out.append("&lt;");
    } else if (c == '>') {
      out.append("&gt;");
    } else {
      out.push_back(c);  // "&" stays: a reference the table lacks reaches the output as written
    }
  }
}

}  // namespace

std::string stripDisallowedTags(std::string_view text, const TagNames& allowed) {
  const std::string withoutScripts = withoutBlocks(text, "script");
  const std::string withoutStyles = withoutBlocks(withoutScripts, "style");
  const std::vector<std::string> names = alternatives(allowed);
  // Script and style blocks go first, taking their content with them; then the opening-tag pass
  // and the closing-tag pass run in that order.
  return withoutOtherTags(withoutOtherTags(withoutStyles, names, false), names, true);
}

std::string fallbackSanitize(std::string_view text, const TagNames& allowed) {
  const std::string kept = stripDisallowedTags(text, allowed);
  const std::vector<std::string> names = alternatives(allowed);
  const std::string_view rest(kept);
  std::string out;
  out.reserve(rest.size());
  std::size_t runStart = 0;
  std::size_t at = 0;
  for (;;) {
    at = rest.find('<', at);
    if (at == std::string_view::npos) break;
    const std::size_t end = rest.find('>', at + 1);
    if (end == std::string_view::npos) break;
    // A "<>" pair is not a tag; the scan moves one byte on and leaves it in the text run.
    if (end == at + 1) {
      ++at;
      continue;
    }
    // Text before the tag goes out through appendFallbackText, so any "<" or ">" left in it is
    // escaped.
    appendFallbackText(out, rest.substr(runStart, at - runStart));
    const bool closing = rest[at + 1] == '/';
    // The name is the ASCII letters after "<" or "</", and attributes are never copied: "<B
    // class=x>" writes "<b>", and "</br>" writes nothing.
    std::size_t nameEnd = at + 1 + closing;
    while (nameEnd < end && isASCIILetter(static_cast<unsigned char>(rest[nameEnd]))) ++nameEnd;
    const std::string name = asciiLowered(rest.substr(at + 1 + closing, nameEnd - at - 1 - closing));
    // Tag removal can join a kept name with the text after a removed tag ("<b<x>z>"): only the
    // allowed names are written, and links and spans not at all, their attributes unexamined.
    const bool known = std::find(names.begin(), names.end(), name) != names.end();
    if (known && name == "br") {
      if (!closing) out.append("<br/>");
    } else if (known && name != "a" && name != "span") {
      out.append(closing ? "</" : "<");
      out.append(name);
      out.push_back('>');
    }
    // A "<" with no later ">" ends the scan, and everything from the last tag on is handled as
    // text.
    runStart = at = end + 1;
  }
  appendFallbackText(out, rest.substr(runStart));
  return out;
}

std::string sanitize(std::string_view text, const TagNames& allowed) {
  std::string storage;
  // Text without "<" or "&" comes back unchanged apart from the UTF-8 repair.
  text = unicode::wellFormedUTF8(text, storage);
  if (!ZoteroHTML::hasMarkup(text)) return std::string(text);
  std::string document;
  // Sixteen extra bytes cover the thirteen of the two body tags.
  document.reserve(text.size() + 16);
  document.append("<body>");
  appendXMLFriendly(document, text);
  document.append("</body>");
  SanitizerDelegate delegate(allowed);
  // The fallback receives the text from before the XML-friendly rewrite, not the wrapped document.
  if (!parseMarkup(document, delegate)) return fallbackSanitize(text, allowed);
  document = std::move(delegate).output();
  const std::string_view kept = unicode::trimmed(document, unicode::TrimSet::spacesAndLineBreaks);
  // Both offsets are taken before the string changes, since kept points into it; cutting the tail
  // first leaves start valid for the erase.
  const std::size_t start = static_cast<std::size_t>(kept.data() - document.data());
  document.resize(start + kept.size());
  document.erase(0, start);
  return document;
}

}  // namespace detail

std::string ZoteroHTML::sanitizeField(std::string_view text) { return detail::sanitize(text, detail::fieldTags()); }

std::string ZoteroHTML::sanitizeNote(std::string_view text) { return detail::sanitize(text, detail::noteTags()); }

}  // namespace orvale::api
