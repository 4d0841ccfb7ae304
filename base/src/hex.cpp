/*
 * Converts bytes to hexadecimal text, two digits per byte with the high nibble first, and back
 * again. Every encoder funnels into the span form of appendHex, and hexDecode pairs digits through
 * hexDigitValue.
 */
#include "orvale/base/hex.hpp"

namespace orvale::base {

void appendHex(std::string& out, std::span<const std::uint8_t> bytes, HexCase letters) {
  const char* digits = letters == HexCase::lower ? "0123456789abcdef" : "0123456789ABCDEF";
  out.reserve(out.size() + bytes.size() * 2);
  for (std::uint8_t byte : bytes) {
    out += digits[byte >> 4];
    out += digits[byte & 0x0F];
  }
}

void appendHex(std::string& out, std::string_view bytes, HexCase letters) {
  appendHex(out, std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()), letters);
}

std::string hexEncode(std::span<const std::uint8_t> bytes, HexCase letters) {
  std::string text;
  appendHex(text, bytes, letters);
  return text;
}

std::string hexEncode(std::string_view bytes, HexCase letters) {
  std::string text;
  appendHex(text, bytes, letters);
  return text;
}

std::optional<std::string> hexDecode(std::string_view text) {
  // Odd lengths are refused up front, so text[i + 1] below is always in range; an empty text
  // decodes to an empty string.
  if (text.size() % 2 != 0) return std::nullopt;
  std::string bytes;
  bytes.reserve(text.size() / 2);
  for (std::size_t i = 0; i < text.size(); i += 2) {
    const int high = hexDigitValue(text[i]);
    const int low = hexDigitValue(text[i + 1]);
    if (high < 0 || low < 0) return std::nullopt;
    // For "4a", high 4 and low 10 give the byte 0x4A, and "4A" gives the same.
    bytes += static_cast<char>(high << 4 | low);
  }
  return bytes;
}

int hexDigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace orvale::base
