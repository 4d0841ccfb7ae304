#pragma once

// The Unicode work the client library needs, in one place: user-perceived characters,
// canonical composition, case mapping and the white-space sets text is trimmed with.
// Every function follows the Unicode Standard's default (locale-independent) rules and reads
// ill-formed UTF-8 as U+FFFD, one per maximal ill-formed subpart.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace orvale::api::unicode {

// The byte offsets at which each user-perceived character (extended grapheme cluster) begins,
// followed by the size of the text: N characters give N + 1 offsets, the empty text gives {0}.
std::vector<std::size_t> graphemeBoundaries(std::string_view text);

// The number of user-perceived characters.
std::size_t graphemeCount(std::string_view text);

// Canonical composition (NFC): a letter and its decomposed form come out the same. The text is
// first put in Unicode's stream-safe format: where a code point would make more than 30
// non-starters in a row (marks a reply piles on one letter), counted in each code point's full
// compatibility decomposition as that format counts them, U+034F COMBINING GRAPHEME JOINER goes
// before it, so that composition takes time in proportion to the text, and a precomposed letter
// with its marks and its decomposed spelling still come out the same. isNFC is true when toNFC
// would return the text unchanged.
std::string toNFC(std::string_view text);
void appendNFC(std::string& out, std::string_view text);
bool isNFC(std::string_view text);

// Full default case mappings ("ẞ" lower-cases to "ß", "ß" upper-cases to "SS").
std::string toLower(std::string_view text);
std::string toUpper(std::string_view text);

// Characters with the White_Space property (line breaks and U+0085 included).
bool isWhiteSpace(char32_t c);
// Space characters of every kind (general category Zs) and the tab.
bool isSpaceOrTab(char32_t c);
// isSpaceOrTab plus the line breaks U+000A to U+000D, U+0085, U+2028 and U+2029.
bool isSpaceOrLineBreak(char32_t c);

enum class TrimSet {
  spacesAndTabs,        // isSpaceOrTab: line breaks stay
  spacesAndLineBreaks,  // isSpaceOrLineBreak
};

// The text without the characters of the set at either end (a view into `text`).
std::string_view trimmed(std::string_view text, TrimSet set);

// The code point that starts at `offset`, which moves past it; U+FFFD for an ill-formed
// sequence. `offset` must be below text.size().
char32_t nextCodePoint(std::string_view text, std::size_t& offset);

// Appends the UTF-8 bytes of a code point (U+FFFD for a surrogate or a value above U+10FFFF).
void appendCodePoint(std::string& out, char32_t c);

// The text itself when it is well-formed UTF-8; otherwise a repaired copy (U+FFFD for each
// ill-formed sequence) kept in `storage`.
std::string_view wellFormedUTF8(std::string_view text, std::string& storage);

}  // namespace orvale::api::unicode
