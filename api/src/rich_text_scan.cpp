/*
 * Implements the character tests that the rich-text scanners share, some through ICU property
 * lookups and some through plain ASCII ranges, plus a UTF-8 repair for characters that XML cannot
 * hold. None of the functions keeps state. Each one works on a single code point or on a UTF-8
 * view.
 */
#include "rich_text_scan.hpp"

#include <unicode/uchar.h>

#include "orvale/api/unicode.hpp"

namespace orvale::api::detail {

// Digits of every script count, so U+0660 passes as well as "0" to "9".
bool isDecimalDigit(char32_t c) { return u_charType(static_cast<UChar32>(c)) == U_DECIMAL_DIGIT_NUMBER; }

bool isASCIILetter(char32_t c) { return (c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z'); }

bool isASCIIHexDigit(char32_t c) {
  return (c >= U'0' && c <= U'9') || (c >= U'a' && c <= U'f') || (c >= U'A' && c <= U'F');
}

// Only A to Z change, so the bytes of multi-byte UTF-8 sequences pass through and asciiLowered
// keeps UTF-8 well formed.
char asciiLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

std::string asciiLowered(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = asciiLower(c);
  return out;
}

namespace {

// ICU's word set for "\w" and "\b": [\p{Alphabetic}\p{M}\p{Nd}\p{Pc}\u200c\u200d].
bool isWordCharacter(char32_t c) {
  const auto code = static_cast<UChar32>(c);
  // ZWNJ and ZWJ are neither Alphabetic nor in the mark, digit or connector categories, so they
  // are tested by value.
  if (c == 0x200C || c == 0x200D || u_hasBinaryProperty(code, UCHAR_ALPHABETIC)) return true;
  // The general category becomes one bit, so a single AND covers marks, decimal digits and
  // connector punctuation such as "_".
  return (U_GET_GC_MASK(code) & (U_GC_M_MASK | U_GC_ND_MASK | U_GC_PC_MASK)) != 0;
}

}  // namespace

bool wordEndsAt(std::string_view text, std::size_t offset) {
  // With no character after the offset, the boundary holds.
  if (offset >= text.size()) return true;
  const char32_t next = unicode::nextCodePoint(text, offset);
  const auto code = static_cast<UChar32>(next);
  // A word followed by a combining or format character does not end here: "e" followed by U+0301
  // returns false.
  if (u_hasBinaryProperty(code, UCHAR_GRAPHEME_EXTEND) || u_charType(code) == U_FORMAT_CHAR) return false;
  return !isWordCharacter(next);
}

bool isLineBreak(char32_t c) { return (c >= 0x0A && c <= 0x0D) || c == 0x85 || c == 0x2028 || c == 0x2029; }

// For "aé" (61 C3 A9) this starts at 2, steps over the continuation byte A9 and returns 1.
std::size_t lastCodePointStart(std::string_view text) {
  std::size_t start = text.size() - 1;
  while (start > 0 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
  return start;
}

bool isAllWhiteSpace(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    const unsigned char byte = static_cast<unsigned char>(text[i]);
    // ASCII is checked inline; for other bytes the loop relies on nextCodePoint moving i past the
    // whole sequence, because nothing else advances it.
    if (byte < 0x80) {
      if (!(byte == ' ' || (byte >= 0x09 && byte <= 0x0D))) return false;
      ++i;
    } else if (!unicode::isWhiteSpace(unicode::nextCodePoint(text, i))) {
      return false;
    }
  }
  return true;
}

bool isXMLCharacter(char32_t c) {
  // Surrogates, U+FFFE and U+FFFF fall into the gaps between these ranges.
  if (c < 0x20) return c == 0x09 || c == 0x0A || c == 0x0D;
  return c <= 0xD7FF || (c >= 0xE000 && c <= 0xFFFD) || (c >= 0x10000 && c <= 0x10FFFF);
}

namespace {

// The length of the character XML cannot hold at `at` of well-formed UTF-8, else 0: a C0
// control other than tab, LF and CR, or U+FFFE or U+FFFF (EF BF BE, EF BF BF).
std::size_t nonXMLCharacterAt(std::string_view text, std::size_t at) {
  const auto byte = static_cast<unsigned char>(text[at]);
  if (byte < 0x20) return isXMLCharacter(byte) ? 0 : 1;
  // Masking with 0xFE matches both BE and BF, which are U+FFFE and U+FFFF.
  if (byte == 0xEF && at + 2 < text.size() && static_cast<unsigned char>(text[at + 1]) == 0xBF &&
      (static_cast<unsigned char>(text[at + 2]) & 0xFE) == 0xBE)
    return 3;
  return 0;
}

}  // namespace

std::string_view xmlCharactersOnly(std::string_view text, std::string& storage) {
  std::size_t at = 0;
  while (at < text.size() && nonXMLCharacterAt(text, at) == 0) ++at;
  // When nothing needs replacing, the input view itself comes back and storage is not touched.
  if (at == text.size()) return text;
  storage.assign(text.substr(0, at));
  while (at < text.size()) {
    if (const std::size_t length = nonXMLCharacterAt(text, at)) {
      storage.append("\xEF\xBF\xBD");
      at += length;
    } else {
      storage.push_back(text[at++]);
    }
  }
  // The view points into storage, so storage must outlive it.
  return storage;
}

}  // namespace orvale::api::detail
