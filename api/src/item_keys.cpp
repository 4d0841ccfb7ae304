#include "orvale/api/item_keys.hpp"

#include <array>
#include <cstring>

#include "orvale/base/random.hpp"

namespace orvale::api {

namespace {

constexpr std::size_t kKeyLength = 8;

__extension__ using Wide = unsigned __int128;

// An index below `bound` without modulo bias: the high half of r × bound, drawing again while
// the low half falls below 2^64 mod bound (the values that would favour small indices).
std::size_t uniformIndex(const std::function<std::uint64_t()>& random, std::uint64_t bound) {
  const std::uint64_t threshold = (0 - bound) % bound;
  while (true) {
    const Wide product = static_cast<Wide>(random()) * bound;
    if (static_cast<std::uint64_t>(product) >= threshold) return static_cast<std::size_t>(product >> 64);
  }
}

}  // namespace

std::string ZoteroItemKey::make() {
  // One key's worth of draws is asked for at once; a rejected draw (rare) asks for more.
  std::array<std::uint8_t, kKeyLength * sizeof(std::uint64_t)> bytes;
  std::size_t used = bytes.size();
  return make([&] {
    if (used == bytes.size()) {
      base::fillRandomBytes(bytes);
      used = 0;
    }
    std::uint64_t value;
    std::memcpy(&value, bytes.data() + used, sizeof value);
    used += sizeof value;
    return value;
  });
}

std::string ZoteroItemKey::make(const std::function<std::uint64_t()>& random) {
  std::string key;
  key.reserve(kKeyLength);
  for (std::size_t i = 0; i < kKeyLength; ++i) key += alphabet[uniformIndex(random, alphabet.size())];
  return key;
}

bool ZoteroItemKey::isValid(std::string_view text) {
  if (text.size() != kKeyLength) return false;
  for (char c : text)
    if (alphabet.find(c) == std::string_view::npos) return false;
  return true;
}

}  // namespace orvale::api
