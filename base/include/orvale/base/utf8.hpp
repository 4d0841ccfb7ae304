#pragma once

#include <string>
#include <string_view>

namespace orvale::base {

// Whether the bytes are well-formed UTF-8: no overlong forms, no surrogates, nothing above
// U+10FFFF, no sequence cut short. Runs of ASCII are checked many bytes at a time.
bool isValidUTF8(std::string_view bytes);

// The bytes as UTF-8 text with every ill-formed sequence replaced by U+FFFD, one replacement
// per maximal ill-formed subpart (the usual "substitution of maximal subparts" practice).
std::string decodeUTF8Lossy(std::string_view bytes);

}  // namespace orvale::base
