/*
 * Makes, parses, prints and hashes UUIDs held as 16 bytes, using the hex helpers for digits and
 * fillRandomBytes for randomness.
 */
#include "orvale/base/uuid.hpp"

#include <cstring>

#include "orvale/base/hex.hpp"
#include "orvale/base/random.hpp"

namespace orvale::base {
namespace {

// Dashes follow groups of 8, 4, 4 and 4 hex digits, which puts them at offsets 8, 13, 18 and 23 of
// the 36-character form.
bool isDashPosition(size_t i) { return i == 8 || i == 13 || i == 18 || i == 23; }

}  // namespace

UUID UUID::random() {
  Bytes bytes{};
  fillRandomBytes(bytes);
  // Setting the high nibble of byte 6 to 4 marks version 4; setting the top two bits of byte 8 to
  // binary 10 marks the standard variant.
  bytes[6] = static_cast<std::uint8_t>((bytes[6] & 0x0F) | 0x40);
  bytes[8] = static_cast<std::uint8_t>((bytes[8] & 0x3F) | 0x80);
  return UUID(bytes);
}

std::optional<UUID> UUID::parse(std::string_view text) {
  if (text.size() != 36) return std::nullopt;
  Bytes bytes{};
  size_t nibble = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    if (isDashPosition(i)) {
      if (text[i] != '-') return std::nullopt;
      continue;
    }
    int value = hexDigitValue(text[i]);
    if (value < 0) return std::nullopt;
    // Even nibble counts fill a byte's high half and odd ones its low half, so text starting with
    // "1A" yields 0x1A as byte 0.
    bytes[nibble / 2] = static_cast<std::uint8_t>(bytes[nibble / 2] | (nibble % 2 ? value : value << 4));
    ++nibble;
  }
  return UUID(bytes);
}

std::string UUID::uuidString() const {
  // Byte offsets where groups end: groups of 4, 2, 2, 2 and 6 bytes give the 8-4-4-4-12 digits.
  static constexpr std::size_t kGroupEnds[] = {4, 6, 8, 10, 16};
  std::string text;
  text.reserve(36);
  std::size_t from = 0;
  for (std::size_t to : kGroupEnds) {
    if (from > 0) text += '-';
    appendHex(text, std::span(bytes_).subspan(from, to - from), HexCase::upper);
    from = to;
  }
  return text;
}

}  // namespace orvale::base

std::size_t std::hash<orvale::base::UUID>::operator()(const orvale::base::UUID& uuid) const noexcept {
  std::uint64_t halves[2];
  std::memcpy(halves, uuid.bytes().data(), sizeof halves);
  // The second half is multiplied by an odd constant before the XOR, so identical halves do not
  // cancel to zero.
  return std::hash<std::uint64_t>{}(halves[0] ^ (halves[1] * 0x9E3779B97F4A7C15ull));
}
