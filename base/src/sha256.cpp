/*
 * Computes SHA-256 over bytes or a file through the shared MessageDigest, as a fixed-size
 * SHA256Digest or as hexadecimal text. The string_view forms reinterpret the characters as bytes,
 * and the file form streams through hexDigestOfFile.
 */
#include "orvale/base/sha256.hpp"

#include <algorithm>
#include <utility>

#include "message_digest.hpp"
#include "orvale/base/hex.hpp"

namespace orvale::base {

SHA256Digest sha256(std::span<const std::uint8_t> bytes) {
  detail::MessageDigest digest(EVP_sha256(), "SHA-256");
  digest.add(bytes.data(), bytes.size());
  SHA256Digest out{};
  const auto computed = digest.finish();
  // Copies the first out.size() bytes of the computed digest into the fixed array.
  std::copy_n(computed.begin(), out.size(), out.begin());
  return out;
}

SHA256Digest sha256(std::string_view bytes) {
  return sha256(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

std::string sha256Hex(std::span<const std::uint8_t> bytes) { return hexEncode(sha256(bytes)); }

std::string sha256Hex(std::string_view bytes) { return hexEncode(sha256(bytes)); }

std::string sha256HexOfFile(const std::filesystem::path& file, std::stop_token stop) {
  return detail::hexDigestOfFile(file, EVP_sha256(), "SHA-256", std::move(stop));
}

}  // namespace orvale::base
