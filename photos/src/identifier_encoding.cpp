/*
 * Converts file-name bytes to their identifier spelling and back. encodeFileName steps through the
 * bytes one well-formed UTF-8 sequence at a time. It copies each sequence unchanged, except U+FFFD
 * itself, whose bytes it escapes. It also escapes each byte that starts no well-formed sequence.
 * decodeIdentifier undoes the escapes and then re-encodes the result, so each name has exactly one
 * accepted spelling.
 */
#include "identifier_encoding.hpp"

#include "utf8_sequence.hpp"

namespace orvale::photos::detail {
namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";  // U+FFFD
constexpr char kDigits[] = "0123456789ABCDEF";

int upperHexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Each byte grows to five: the three bytes of U+FFFD, then its high and low hexadecimal digit, so
// 0xE9 becomes U+FFFD followed by "E9".
void appendEscaped(std::string& out, std::string_view bytes) {
  for (char byte : bytes) {
    const auto value = static_cast<unsigned char>(byte);
    out += kReplacement;
    out += kDigits[value >> 4];
    out += kDigits[value & 0xF];
  }
}

}  // namespace

std::string encodeFileName(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (size_t at = 0; at < bytes.size();) {
    const size_t length = wellFormedSequenceLength(bytes, at);
    // Only this one byte is escaped before the next is tried, so a well-formed character right
    // after a stray byte is still copied as it is.
    if (length == 0) {
      appendEscaped(out, bytes.substr(at, 1));
      ++at;
      continue;
    }
    const std::string_view sequence = bytes.substr(at, length);
    if (sequence == kReplacement) {
      appendEscaped(out, sequence);
    } else {
      out += sequence;
    }
    at += length;
  }
  return out;
}

std::optional<std::string> decodeIdentifier(std::string_view identifier) {
  std::string bytes;
  bytes.reserve(identifier.size());
  for (size_t at = 0; at < identifier.size();) {
    if (identifier.substr(at, kReplacement.size()) != kReplacement) {
      bytes += identifier[at++];
      continue;
    }
    const size_t digits = at + kReplacement.size();
    // Fewer than two characters after the marker is a cut escape.
    if (identifier.size() - digits < 2) return std::nullopt;
    const int high = upperHexValue(identifier[digits]);
    const int low = upperHexValue(identifier[digits + 1]);
    if (high < 0 || low < 0) return std::nullopt;
    bytes += static_cast<char>(high << 4 | low);
    at = digits + 2;
  }
  // Only the one spelling of each name is an identifier: escapes of bytes that need none (ASCII,
  // a "/" above all), or of parts of well-formed characters, are not.
  if (!base::isValidUTF8(identifier) || encodeFileName(bytes) != identifier) return std::nullopt;
  return bytes;
}

}  // namespace orvale::photos::detail
