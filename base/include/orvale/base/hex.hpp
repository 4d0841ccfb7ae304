#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace orvale::base {

enum class HexCase { lower, upper };

// Two hexadecimal digits per byte, high nibble first, appended to `out`.
void appendHex(std::string& out, std::span<const std::uint8_t> bytes, HexCase letters = HexCase::lower);
void appendHex(std::string& out, std::string_view bytes, HexCase letters = HexCase::lower);

std::string hexEncode(std::span<const std::uint8_t> bytes, HexCase letters = HexCase::lower);
std::string hexEncode(std::string_view bytes, HexCase letters = HexCase::lower);

// The bytes of an even number of hexadecimal digits in either case; none for anything else.
std::optional<std::string> hexDecode(std::string_view text);

// The value of one hexadecimal digit in either case; -1 for any other character.
int hexDigitValue(char c);

}  // namespace orvale::base
