#pragma once

// Character classes the rich-text scanners share. The scanners stand in for Perl-style patterns
// as ICU runs them, so the classes follow ICU's definitions.

#include <cstddef>
#include <string>
#include <string_view>

namespace orvale::api::detail {

// "\d": a decimal digit of any script (general category Nd).
bool isDecimalDigit(char32_t c);

bool isASCIILetter(char32_t c);
bool isASCIIHexDigit(char32_t c);
char asciiLower(char c);
std::string asciiLowered(std::string_view text);

// Whether "\b" holds at `offset` of `text` when the character before it is a word character:
// at the end, or before a character that is neither a word character nor a combining or format
// character (which ICU's "\b" looks through).
bool wordEndsAt(std::string_view text, std::size_t offset);

// U+000A to U+000D, U+0085, U+2028 and U+2029.
bool isLineBreak(char32_t c);

// The offset at which the last code point of a non-empty well-formed text begins.
std::size_t lastCodePointStart(std::string_view text);

// Whether every code point of the text has the White_Space property (true for "").
bool isAllWhiteSpace(std::string_view text);

// ZoteroHTML::xmlFriendly of the text, appended to `out`.
void appendXMLFriendly(std::string& out, std::string_view text);

// Whether XML 1.0 can hold the character: tab, LF, CR, U+0020 to U+D7FF, U+E000 to U+FFFD and
// U+10000 to U+10FFFF.
bool isXMLCharacter(char32_t c);

// Well-formed UTF-8 text with every character XML cannot hold written as U+FFFD: the text itself
// when it holds none, else `storage` filled with the repaired text.
std::string_view xmlCharactersOnly(std::string_view text, std::string& storage);

}  // namespace orvale::api::detail
