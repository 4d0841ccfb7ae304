/*
 * Turns sanitised rich text into plain text plus attribute runs. attributed() decodes markup-free
 * text directly; otherwise it wraps the text in a body element and feeds it through the markup
 * parser to an AttributedBuilder. The builder keeps a stack of frames, one per open element
 * outside script and style. Each appended piece takes the union of their emphasis, the sum of
 * their script levels and the innermost link. List records count items for numbering, a skip depth
 * hides script and style content, and finished() trims the tail once parsing ends. field() and
 * note() sanitise with their own tag sets before attributing.
 */
#include "rich_text_attributed.hpp"

#include "orvale/api/unicode.hpp"
#include "orvale/api/url.hpp"
#include "rich_text_sanitizer.hpp"
#include "rich_text_scan.hpp"

namespace orvale::api {

namespace detail {

namespace {

// Baseline offsets for raised and lowered runs; only the sign of the summed script levels chooses
// between them, so a doubly nested sup still gets 4.
constexpr int kRaisedPoints = 4;
constexpr int kLoweredPoints = -2;

bool contains(std::string_view text, std::string_view word) { return text.find(word) != std::string_view::npos; }

// A mailto address has no host, which the web address parser requires: it needs only be URI text.
bool parsesAsLink(std::string_view href) {
  // Only the first seven bytes are lowered, so "MAILTO:x" also takes the URI-text check rather
  // than the web address parser.
  return asciiLowered(href.substr(0, 7)) == "mailto:" ? isURIText(href) : parseURL(href).has_value();
}

// Compares every attribute except the range; this decides whether a new piece may extend the
// previous run.
bool sameAttributes(const AttributedRun& a, const AttributedRun& b) {
  return a.emphasis == b.emphasis && a.strongEmphasis == b.strongEmphasis && a.link == b.link &&
         a.baselineOffset == b.baselineOffset;
}

}  // namespace

bool AttributedBuilder::endsWithLineBreak() const {
  const std::string& text = result_.text;
  if (text.empty()) return false;
  // The last code point is decoded rather than the last byte, so a multi-byte line break is
  // recognised.
  std::size_t last = lastCodePointStart(text);
  return isLineBreak(unicode::nextCodePoint(text, last));
}

void AttributedBuilder::append(std::string_view piece) {
  if (piece.empty()) return;
  if ((result_.text.empty() || endsWithLineBreak()) && isAllWhiteSpace(piece)) return;
  AttributedRun run;
  int script = 0;
  // Outer frames come first, so the last frame with a link, the innermost, wins; emphasis from any
  // open frame applies, and script levels add up, so sup inside sub gives 0 and no offset.
  for (const Frame& frame : frames_) {
    run.emphasis = run.emphasis || frame.emphasis;
    run.strongEmphasis = run.strongEmphasis || frame.strongEmphasis;
    script += frame.script;
    if (frame.link) run.link = frame.link;
  }
  run.baselineOffset = script > 0 ? kRaisedPoints : script < 0 ? kLoweredPoints : 0;
  run.begin = result_.text.size();
  result_.text.append(piece);
  run.end = result_.text.size();
  // Unattributed text extends the string but records no run, so runs cover only attributed ranges.
  if (!run.emphasis && !run.strongEmphasis && !run.link && run.baselineOffset == 0) return;
  auto& runs = result_.runs;
  // A run is extended only when the new piece starts exactly where it ends; "<i>a</i><i>b</i>"
  // yields one run over "ab", while a plain piece between them leaves a gap and starts a new run.
  if (!runs.empty() && runs.back().end == run.begin && sameAttributes(runs.back(), run)) {
    runs.back().end = run.end;
    return;
  }
  runs.push_back(std::move(run));
}

void AttributedBuilder::breakLine() {
  if (!result_.text.empty() && !endsWithLineBreak()) append("\n");
}

void AttributedBuilder::elementStart(std::string_view name, const MarkupAttributes& attributes) {
  const std::string upper = upperName(name);
  // Script and style raise a counter instead of pushing a frame, so their text and any elements
  // inside them are ignored until the matching end tags.
  if (upper == "SCRIPT" || upper == "STYLE") {
    ++skipDepth_;
    return;
  }
  if (skipDepth_ > 0) return;
  // Every other element, known or not, pushes a frame, so elementEnd can pop one per end tag
  // without checking names.
  Frame frame;
  if (upper == "I" || upper == "EM") {
    frame.emphasis = true;
  } else if (upper == "B" || upper == "STRONG") {
    frame.strongEmphasis = true;
  } else if (upper == "SUP") {
    frame.script = 1;
  } else if (upper == "SUB") {
    frame.script = -1;
  } else if (upper == "SPAN") {
    // The words are looked for anywhere in the style, not per declaration.
    const std::string style = unicode::toLower(attributeValue(attributes, "style").value_or(""));
    frame.emphasis = contains(style, "font-style") && contains(style, "italic");
    frame.strongEmphasis = contains(style, "font-weight") && (contains(style, "bold") || contains(style, "700"));
  } else if (upper == "A") {
    const auto href = attributeValue(attributes, "href");
    if (href && hasAllowedLinkScheme(*href) && parsesAsLink(*href)) frame.link = std::string(*href);
  } else if (upper == "BR") {
    // The break is appended before the BR frame is pushed; its own end event pops that frame
    // again.
    append("\n");
  } else if (upper == "UL" || upper == "OL") {
    lists_.push_back({.ordered = upper == "OL"});
    frame.block = true;
  } else if (upper == "LI") {
    frame.block = true;
    // The marker is appended before the item's frame is pushed, so it takes only the enclosing
    // frames' attributes; the third item of an ordered list gets "3. ", and an item outside any
    // list gets a new line but no marker.
    breakLine();
    if (!lists_.empty()) {
      ListRecord& list = lists_.back();
      ++list.count;
      append(list.ordered ? std::to_string(list.count) + ". " : "\u2022 ");
    }
  } else if (upper == "P" || upper == "DIV" || upper == "BLOCKQUOTE") {
    frame.block = true;
    breakLine();
  }
  frames_.push_back(std::move(frame));
}

void AttributedBuilder::elementEnd(std::string_view name) {
  const std::string upper = upperName(name);
  if (upper == "SCRIPT" || upper == "STYLE") {
    // Clamped so a surplus end tag leaves the depth at zero instead of hiding later text.
    skipDepth_ = std::max(skipDepth_ - 1, 0);
    return;
  }
  if (skipDepth_ > 0 || frames_.empty()) return;
  // The innermost frame is popped whatever the name, relying on the parser's nesting; a block
  // frame ends its line only after the pop.
  const Frame frame = std::move(frames_.back());
  frames_.pop_back();
  if ((upper == "UL" || upper == "OL") && !lists_.empty()) lists_.pop_back();
  if (frame.block) breakLine();
}

void AttributedBuilder::text(std::string_view text) {
  if (skipDepth_ > 0) return;
  append(ZoteroHTML::decodeEntities(text));
}

AttributedText AttributedBuilder::finished() && {
  std::string& text = result_.text;
  // Strips trailing spaces and line breaks one code point at a time; tabs and other white space
  // stay.
  while (!text.empty()) {
    std::size_t last = lastCodePointStart(text);
    const std::size_t start = last;
    const char32_t c = unicode::nextCodePoint(text, last);
    if (c != U' ' && !isLineBreak(c)) break;
    text.resize(start);
  }
  auto& runs = result_.runs;
  while (!runs.empty() && runs.back().begin >= text.size()) runs.pop_back();
  if (!runs.empty()) runs.back().end = std::min(runs.back().end, text.size());
  return std::move(result_);
}

AttributedText attributed(std::string_view text) {
  std::string storage;
  // text may now view storage, which stays alive for the rest of the call.
  text = unicode::wellFormedUTF8(text, storage);
  if (text.empty()) return {};
  if (!ZoteroHTML::hasMarkup(text)) return {ZoteroHTML::decodeEntities(text), {}};
  AttributedBuilder builder;
  // If parsing fails, the markup is stripped to plain text with no runs.
  if (!parseMarkup("<body>" + std::string(text) + "</body>", builder)) return {ZoteroHTML::plain(text), {}};
  return std::move(builder).finished();
}

}  // namespace detail

// Fields are sanitised with inline tags only; notes also keep blocks, lists and links.
AttributedText ZoteroHTML::field(std::string_view text) { return detail::attributed(sanitizeField(text)); }

AttributedText ZoteroHTML::note(std::string_view text) { return detail::attributed(sanitizeNote(text)); }

}  // namespace orvale::api
