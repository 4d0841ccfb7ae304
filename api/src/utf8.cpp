/*
 * Checks and repairs UTF-8 byte strings. Both public functions walk the input with sequenceAt,
 * which measures one sequence against the standard well-formed byte ranges. isValidUTF8 stops at
 * the first ill-formed sequence, while decodeUTF8Lossy copies good sequences and puts U+FFFD in
 * place of each maximal ill-formed subpart.
 */
#include "orvale/api/utf8.hpp"

#include <cstdint>

namespace orvale::api {

namespace {

// Length of the well-formed sequence starting at s[i], or 0 when the bytes there are
// ill-formed; `consumed` is then the length of the maximal ill-formed subpart (at least 1).
std::size_t sequenceAt(std::string_view s, std::size_t i, std::size_t& consumed) {
  const auto byte = [&](std::size_t k) { return static_cast<std::uint8_t>(s[k]); };
  std::uint8_t b0 = byte(i);
  consumed = 1;
  if (b0 < 0x80) return 1;
  std::size_t need;
  // Only the second byte's range narrows: E0 and F0 need at least A0 and 90 to reject overlong
  // forms, ED stops at 9F to exclude surrogates, and F4 stops at 8F to stay within U+10FFFF.
  std::uint8_t lo = 0x80, hi = 0xBF;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    need = 1;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    need = 2;
    if (b0 == 0xE0) lo = 0xA0;
    if (b0 == 0xED) hi = 0x9F;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    need = 3;
    if (b0 == 0xF0) lo = 0x90;
    if (b0 == 0xF4) hi = 0x8F;
  } else {
    return 0;
  }
  for (std::size_t k = 1; k <= need; ++k) {
    if (i + k >= s.size()) return 0;
    std::uint8_t b = byte(i + k);
    std::uint8_t min = k == 1 ? lo : 0x80, max = k == 1 ? hi : 0xBF;
    if (b < min || b > max) return 0;
    consumed = k + 1;
  }
  return need + 1;
}

}  // namespace

bool isValidUTF8(std::string_view bytes) {
  std::size_t i = 0, consumed = 0;
  while (i < bytes.size()) {
    if (static_cast<unsigned char>(bytes[i]) < 0x80) {
      ++i;
      continue;
    }
    std::size_t n = sequenceAt(bytes, i, consumed);
    if (n == 0) return false;
    i += n;
  }
  return true;
}

std::string decodeUTF8Lossy(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  std::size_t i = 0, consumed = 0;
  while (i < bytes.size()) {
    std::size_t n = sequenceAt(bytes, i, consumed);
    if (n) {
      out.append(bytes.substr(i, n));
      i += n;
    } else {
      out.append("\xEF\xBF\xBD");
      // For E0 A0 41, consumed is 2, so one U+FFFD is written and then A is copied.
      i += consumed;
    }
  }
  return out;
}

}  // namespace orvale::api
