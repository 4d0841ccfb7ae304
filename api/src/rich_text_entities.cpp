// Character references, plain text and the pre-pass that readies HTML-style text for the XML
// parser. Each pass of decodeEntities keeps the result of "search again from the beginning after
// every replacement" in one left-to-right scan: a reference holds exactly one "&", so a
// replacement can only complete a reference that begins at the last "&" before it, and the scan
// keeps, for every "&" whose reference may still complete, how far the reference has got.

#include <algorithm>
#include <optional>
#include <utility>
#include <vector>

#include "orvale/api/rich_text.hpp"
#include "orvale/api/unicode.hpp"
#include "rich_text_scan.hpp"

namespace orvale::api {

namespace {

using detail::asciiLowered;
using detail::isASCIIHexDigit;
using detail::isASCIILetter;
using detail::isDecimalDigit;

enum class ReferenceKind { decimal, hexadecimal, named };

// How much of a reference of the pass's kind the text after its last "&" holds.
enum class ReferencePrefix { none, ampersand, hash, hashX, body };

struct ReferenceNamedEntity {
  std::string_view name;
  char32_t replacement;
};
// The no-break space becomes an ordinary space.
constexpr ReferenceNamedEntity kReferenceNamedEntities[] = {{"amp", U'&'},  {"lt", U'<'},    {"gt", U'>'},
                                                            {"quot", U'"'}, {"apos", U'\''}, {"nbsp", U' '}};

constexpr char32_t kNoCharacter = 0x110000;

class ReferencePass {
 public:
  explicit ReferencePass(ReferenceKind kind) : kind_(kind) {}

  std::string run(std::string_view text) {
    out_.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
      if (prefix_ == ReferencePrefix::none) {
        const std::size_t amp = std::min(text.find('&', i), text.size());
        out_.append(text.substr(i, amp - i));
        i = amp;
        if (i == text.size()) break;
      }
      if (!put(unicode::nextCodePoint(text, i))) {
        out_.append(text.substr(i));
        break;
      }
    }
    return std::move(out_);
  }

 private:
  struct OpenReference {
    std::size_t at;          // offset of its "&" in out_
    ReferencePrefix before;  // the prefix of the "&" before it, when this one was written
  };
  enum class Outcome { replaced, kept, endsPass };

  // Adds one character of the current text; false when the pass ends.
  bool put(char32_t c) {
    for (;;) {
      if (c == U'&') {
        opens_.push_back({out_.size(), prefix_});
        prefix_ = ReferencePrefix::ampersand;
        out_.push_back('&');
        return true;
      }
      unicode::appendCodePoint(out_, c);
      if (prefix_ == ReferencePrefix::body && c == U';') {
        const OpenReference open = opens_.back();
        char32_t replacement = 0;
        switch (decode(std::string_view(out_).substr(open.at), replacement)) {
          case Outcome::endsPass: return false;
          case Outcome::kept:
            prefix_ = ReferencePrefix::none;
            opens_.clear();
            return true;
          case Outcome::replaced:
            out_.resize(open.at);
            opens_.pop_back();
            prefix_ = open.before;
            // The replacement joins the text: it may complete an earlier reference or begin one.
            c = replacement;
            continue;
        }
      }
      prefix_ = advance(c);
      // Below a reference that can no longer complete, none can: nothing after it removes it.
      if (prefix_ == ReferencePrefix::none) opens_.clear();
      return true;
    }
  }

  ReferencePrefix advance(char32_t c) const {
    switch (prefix_) {
      case ReferencePrefix::none: return ReferencePrefix::none;
      case ReferencePrefix::ampersand:
        if (kind_ == ReferenceKind::named) return isASCIILetter(c) ? ReferencePrefix::body : ReferencePrefix::none;
        return c == U'#' ? ReferencePrefix::hash : ReferencePrefix::none;
      case ReferencePrefix::hash:
        if (kind_ == ReferenceKind::decimal) return isDecimalDigit(c) ? ReferencePrefix::body : ReferencePrefix::none;
        return c == U'x' || c == U'X' ? ReferencePrefix::hashX : ReferencePrefix::none;
      case ReferencePrefix::hashX: return isASCIIHexDigit(c) ? ReferencePrefix::body : ReferencePrefix::none;
      case ReferencePrefix::body:
        switch (kind_) {
          case ReferenceKind::decimal: return isDecimalDigit(c) ? ReferencePrefix::body : ReferencePrefix::none;
          case ReferenceKind::hexadecimal: return isASCIIHexDigit(c) ? ReferencePrefix::body : ReferencePrefix::none;
          case ReferenceKind::named: return isASCIILetter(c) ? ReferencePrefix::body : ReferencePrefix::none;
        }
    }
    return ReferencePrefix::none;
  }

  // `reference` runs from "&" to ";".
  Outcome decode(std::string_view reference, char32_t& replacement) const {
    if (kind_ == ReferenceKind::named) {
      const std::string name = asciiLowered(reference.substr(1, reference.size() - 2));
      for (const auto& entity : kReferenceNamedEntities)
        if (entity.name == name) {
          replacement = entity.replacement;
          return Outcome::replaced;
        }
      return Outcome::kept;
    }
    const bool decimal = kind_ == ReferenceKind::decimal;
    const std::size_t skip = decimal ? 2 : 3;
    const std::string_view digits = reference.substr(skip, reference.size() - skip - 1);
    const char32_t base = decimal ? 10 : 16;
    char32_t value = 0;
    for (char d : digits) {
      char32_t digit;
      if (d >= '0' && d <= '9') {
        digit = static_cast<char32_t>(d - '0');
      } else if (!decimal && isASCIIHexDigit(static_cast<unsigned char>(d))) {
        digit = static_cast<char32_t>(detail::asciiLower(d) - 'a' + 10);
      } else {
        return Outcome::endsPass;  // a digit of another script: no conversion
      }
      value = std::min<char32_t>(value * base + digit, kNoCharacter);
    }
    if (value >= kNoCharacter || (value >= 0xD800 && value <= 0xDFFF)) return Outcome::endsPass;
    replacement = value;
    return Outcome::replaced;
  }

  ReferenceKind kind_;
  std::string out_;
  std::vector<OpenReference> opens_;
  ReferencePrefix prefix_ = ReferencePrefix::none;
};

// Whether the "&" at `amp` begins "#\d+;", "#x[0-9a-fA-F]+;" or "[a-zA-Z]+;".
bool beginsReference(std::string_view text, std::size_t amp) {
  std::size_t i = amp + 1;
  if (i < text.size() && text[i] == '#') {
    std::size_t j = i + 1;
    bool digits = false;
    while (j < text.size()) {
      std::size_t next = j;
      if (!isDecimalDigit(unicode::nextCodePoint(text, next))) break;
      j = next;
      digits = true;
    }
    if (digits && j < text.size() && text[j] == ';') return true;
    if (i + 1 < text.size() && text[i + 1] == 'x') {
      j = i + 2;
      while (j < text.size() && isASCIIHexDigit(static_cast<unsigned char>(text[j]))) ++j;
      return j > i + 2 && j < text.size() && text[j] == ';';
    }
    return false;
  }
  std::size_t j = i;
  while (j < text.size() && isASCIILetter(static_cast<unsigned char>(text[j]))) ++j;
  return j > i && j < text.size() && text[j] == ';';
}

// When the "&" at `amp` begins an XML decimal or hexadecimal reference ("&#65;", "&#x41;"), the
// offset just after its ";" and the code point it names (kNoCharacter for any beyond the last).
std::optional<std::pair<std::size_t, char32_t>> numericReference(std::string_view text, std::size_t amp) {
  if (amp + 2 >= text.size() || text[amp + 1] != '#') return std::nullopt;
  const bool hexadecimal = text[amp + 2] == 'x';  // as XML writes it; "&#X" is no reference there
  std::size_t i = amp + 2 + (hexadecimal ? 1 : 0);
  const std::size_t first = i;
  char32_t value = 0;
  for (; i < text.size() && text[i] != ';'; ++i) {
    const char d = text[i];
    char32_t digit;
    if (d >= '0' && d <= '9') {
      digit = static_cast<char32_t>(d - '0');
    } else if (hexadecimal && isASCIIHexDigit(static_cast<unsigned char>(d))) {
      digit = static_cast<char32_t>(detail::asciiLower(d) - 'a' + 10);
    } else {
      return std::nullopt;
    }
    value = std::min<char32_t>(value * (hexadecimal ? 16 : 10) + digit, kNoCharacter);
  }
  if (i == first || i == text.size()) return std::nullopt;
  return std::pair{i + 1, value};
}

// "<br\s*>" without regard to case, at the "<" at `at`; the offset after ">" or 0.
std::size_t openBreakEnd(std::string_view text, std::size_t at) {
  if (at + 3 >= text.size() || detail::asciiLower(text[at + 1]) != 'b' || detail::asciiLower(text[at + 2]) != 'r')
    return 0;
  std::size_t i = at + 3;
  while (i < text.size() && text[i] != '>') {
    std::size_t next = i;
    if (!unicode::isWhiteSpace(unicode::nextCodePoint(text, next))) return 0;
    i = next;
  }
  return i < text.size() ? i + 1 : 0;
}

}  // namespace

bool ZoteroHTML::hasMarkup(std::string_view text) { return text.find_first_of("<&") != std::string_view::npos; }

std::string ZoteroHTML::decodeEntities(std::string_view text) {
  std::string storage;
  text = unicode::wellFormedUTF8(text, storage);
  if (text.find('&') == std::string_view::npos) return std::string(text);
  std::string decimal = ReferencePass(ReferenceKind::decimal).run(text);
  std::string hexadecimal = ReferencePass(ReferenceKind::hexadecimal).run(decimal);
  return ReferencePass(ReferenceKind::named).run(hexadecimal);
}

std::string ZoteroHTML::plain(std::string_view text) {
  std::string storage;
  text = unicode::wellFormedUTF8(text, storage);
  // Every "<[^>]+>" removed: from a "<" through the first ">" after it, unless that comes at once.
  std::string untagged;
  untagged.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    const std::size_t open = text.find('<', i);
    if (open == std::string_view::npos) break;
    const std::size_t close = text.find('>', open + 1);
    if (close == std::string_view::npos) break;
    if (close == open + 1) {
      untagged.append(text.substr(i, close - i));
      i = close;
      continue;
    }
    untagged.append(text.substr(i, open - i));
    i = close + 1;
  }
  untagged.append(text.substr(std::min(i, text.size())));
  return std::string(unicode::trimmed(decodeEntities(untagged), unicode::TrimSet::spacesAndLineBreaks));
}

namespace detail {

void appendXMLFriendly(std::string& out, std::string_view text) {
  std::string storage;
  text = unicode::wellFormedUTF8(text, storage);
  // One pass does the three rewrites: none of them can make or break a match of another.
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t special = std::min(text.find_first_of("&<", i), text.size());
    out.append(text.substr(i, special - i));
    i = special;
    if (i == text.size()) break;
    if (text[i] == '<') {
      // "<br\s*>" without regard to case, closed.
      if (const std::size_t end = openBreakEnd(text, i)) {
        out.append("<br/>");
        i = end;
      } else {
        out.push_back('<');
        ++i;
      }
      continue;
    }
    // Of the named references only "nbsp" is unknown to XML; it becomes the number of its
    // replacement, an ordinary space.
    if (text.substr(i, 6) == "&nbsp;") {
      out.append("&#32;");
      i += 6;
      continue;
    }
    // A reference to a character XML cannot hold would make the parser give up on the whole
    // text; it stands for the replacement character instead.
    if (const auto reference = numericReference(text, i); reference && !isXMLCharacter(reference->second)) {
      out.append("&#xFFFD;");
      i = reference->first;
      continue;
    }
    out.push_back('&');
    if (!beginsReference(text, i)) out.append("amp;");
    ++i;
  }
}

}  // namespace detail

std::string ZoteroHTML::xmlFriendly(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  detail::appendXMLFriendly(out, text);
  return out;
}

}  // namespace orvale::api
