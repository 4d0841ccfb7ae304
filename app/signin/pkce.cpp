/*
 * Produces the PKCE pieces of the sign-in: random 32-byte tokens and SHA-256 challenges, both
 * written as unpadded base64url by base64URL.
 */
#include "signin/pkce.hpp"

#include "orvale/base/random.hpp"
#include "orvale/base/sha256.hpp"

namespace orvale::app {

std::string base64URL(std::string_view bytes) {
  static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
  std::string out;
  // Four characters per three bytes, rounded up; for 32 bytes that is (128 + 2) / 3 = 43.
  out.reserve((bytes.size() * 4 + 2) / 3);
  std::size_t i = 0;
  auto byte = [&](std::size_t k) { return static_cast<unsigned char>(bytes[k]); };
  for (; i + 3 <= bytes.size(); i += 3) {
    unsigned v = byte(i) << 16 | byte(i + 1) << 8 | byte(i + 2);
    for (int shift : {18, 12, 6, 0}) out += kAlphabet[(v >> shift) & 63];
  }
  // A one-byte tail gives two characters and a two-byte tail gives three, with no '=' padding. So
  // 32 bytes make 10 full groups plus a 2-byte tail: 40 + 3 = 43 characters.
  if (bytes.size() - i == 1) {
    unsigned v = byte(i) << 16;
    for (int shift : {18, 12}) out += kAlphabet[(v >> shift) & 63];
  } else if (bytes.size() - i == 2) {
    unsigned v = byte(i) << 16 | byte(i + 1) << 8;
    for (int shift : {18, 12, 6}) out += kAlphabet[(v >> shift) & 63];
  }
  return out;
}

std::string randomToken() {
  // Without secure random bytes there is no safe sign-in at all: this throws instead.
  const auto bytes = base::randomBytes(32);
  return base64URL(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

std::string codeChallenge(std::string_view verifier) {
  const auto digest = base::sha256(verifier);
  return base64URL(std::string_view(reinterpret_cast<const char*>(digest.data()), digest.size()));
}

}  // namespace orvale::app
