#pragma once

#include <optional>
#include <string>
#include <string_view>

// Local identifiers are relative paths, and file names are bytes: most are UTF-8, some (a
// Latin-1 "café" from an old camera or archive) are not. An identifier is always valid UTF-8 and
// names exactly one file: every byte of a name that is not part of well-formed UTF-8, and every
// byte of a U+FFFD character itself, is written as U+FFFD followed by the byte's two upper-case
// hexadecimal digits. Names that are valid UTF-8 without U+FFFD are their own identifiers.
namespace orvale::photos::detail {

// The identifier spelling of a file name or a relative path ('/' stays as it is).
std::string encodeFileName(std::string_view bytes);

// The bytes of the path an identifier spells; none when the identifier is no spelling that
// encodeFileName gives (an escape of a byte that needs none, a lower-case or cut escape).
std::optional<std::string> decodeIdentifier(std::string_view identifier);

}  // namespace orvale::photos::detail
