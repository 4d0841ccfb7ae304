#include "orvale/api/zotero_item_key.hpp"

#include <array>
#include <cstdint>
#include <span>

#include "orvale/base/random.hpp"

namespace orvale::api {

namespace {

std::uint64_t secureRandom64() {
  std::array<std::uint8_t, 8> bytes{};
  base::fillRandomBytes(bytes);
  std::uint64_t value = 0;
  for (auto byte : bytes) value = (value << 8) | byte;
  return value;
}

// Lemire's multiply-and-reject: the high half of r * n is uniform once low halves below
// 2^64 mod n are drawn again.
std::size_t uniformIndex(std::uint64_t n) {
  const std::uint64_t threshold = (0 - n) % n;
  while (true) {
    const unsigned __int128 product = static_cast<unsigned __int128>(secureRandom64()) * n;
    if (static_cast<std::uint64_t>(product) >= threshold) return static_cast<std::size_t>(product >> 64);
  }
}

}  // namespace

std::string ZoteroItemKey::make() {
  std::string key;
  for (int i = 0; i < 8; ++i) key.push_back(alphabet[uniformIndex(alphabet.size())]);
  return key;
}

bool ZoteroItemKey::isValid(std::string_view key) {
  if (key.size() != 8) return false;
  for (char c : key)
    if (alphabet.find(c) == std::string_view::npos) return false;
  return true;
}

}  // namespace orvale::api
