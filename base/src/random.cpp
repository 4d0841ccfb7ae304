/*
 * Fills buffers with OpenSSL's secure random bytes and throws std::runtime_error when none can be
 * had.
 */
#include "orvale/base/random.hpp"

#include <openssl/rand.h>

#include <climits>
#include <stdexcept>

namespace orvale::base {

void fillRandomBytes(std::span<std::uint8_t> bytes) {
  while (!bytes.empty()) {
    // RAND_bytes takes an int length, so large spans go in pieces of at most INT_MAX bytes; an
    // empty span asks for nothing.
    const std::size_t piece = std::min<std::size_t>(bytes.size(), INT_MAX);
    if (RAND_bytes(bytes.data(), static_cast<int>(piece)) != 1) throw std::runtime_error("no secure random bytes");
    bytes = bytes.subspan(piece);
  }
}

std::vector<std::uint8_t> randomBytes(std::size_t count) {
  std::vector<std::uint8_t> bytes(count);
  fillRandomBytes(bytes);
  return bytes;
}

}  // namespace orvale::base
