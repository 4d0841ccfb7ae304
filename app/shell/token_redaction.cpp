#include <vector>

#include "orvale/api/unicode.hpp"
#include "shell/auth_bridge.hpp"

namespace orvale::app {

namespace {

constexpr std::string_view kEllipsis = "\xE2\x80\xA6";  // U+2026
constexpr size_t kHead = 8;
constexpr size_t kTail = 4;

}  // namespace

std::string redactedToken(std::string_view token) {
  // Counted in characters as the user sees them, so no character is cut in half.
  const std::vector<size_t> boundaries = api::unicode::graphemeBoundaries(token);
  const size_t characters = boundaries.size() - 1;
  // Head and tail would overlap or meet, showing the token whole.
  if (characters <= kHead + kTail) return std::string(kEllipsis);
  std::string shown(token.substr(0, boundaries[kHead]));
  shown += kEllipsis;
  shown += token.substr(boundaries[characters - kTail]);
  return shown;
}

}  // namespace orvale::app
