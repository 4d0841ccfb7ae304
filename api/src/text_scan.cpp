#include "text_scan.hpp"

#include <string_view>

#include "orvale/api/utf8.hpp"

namespace orvale::api::detail {

namespace {

std::size_t asciiPrefixLength(std::string_view bytes) {
  std::size_t i = 0;
  for (; i + 8 <= bytes.size(); i += 8) {
    std::uint64_t word;
    std::memcpy(&word, bytes.data() + i, 8);
    if (word & 0x8080808080808080ULL) break;
  }
  while (i < bytes.size() && static_cast<unsigned char>(bytes[i]) < 0x80) ++i;
  return i;
}

bool isWhiteSpace(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

// The code point that starts at text[i] (text is well-formed UTF-8) and its length.
char32_t codePointAt(std::string_view text, std::size_t i, std::size_t& length) {
  auto byte = [&](std::size_t k) { return static_cast<char32_t>(static_cast<unsigned char>(text[i + k])); };
  char32_t b0 = byte(0);
  if (b0 < 0x80) return length = 1, b0;
  if (b0 < 0xE0) return length = 2, ((b0 & 0x1F) << 6) | (byte(1) & 0x3F);
  if (b0 < 0xF0) return length = 3, ((b0 & 0x0F) << 12) | ((byte(1) & 0x3F) << 6) | (byte(2) & 0x3F);
  return length = 4, ((b0 & 0x07) << 18) | ((byte(1) & 0x3F) << 12) | ((byte(2) & 0x3F) << 6) | (byte(3) & 0x3F);
}

}  // namespace

std::string decodedUTF8(std::string bytes) {
  std::size_t ascii = asciiPrefixLength(bytes);
  if (ascii == bytes.size() || isValidUTF8(std::string_view(bytes).substr(ascii))) return bytes;
  return decodeUTF8Lossy(bytes);
}

std::string trimmedWhiteSpace(std::string text) {
  std::string_view view(text);
  std::size_t begin = 0, length = 0;
  while (begin < view.size() && isWhiteSpace(codePointAt(view, begin, length))) begin += length;
  std::size_t end = view.size();
  while (end > begin) {
    std::size_t start = end - 1;
    while (start > begin && (static_cast<unsigned char>(view[start]) & 0xC0) == 0x80) --start;
    if (!isWhiteSpace(codePointAt(view, start, length))) break;
    end = start;
  }
  if (begin == 0 && end == view.size()) return text;
  return std::string(view.substr(begin, end - begin));
}

}  // namespace orvale::api::detail
