#include <unicode/ubrk.h>
#include <unicode/utext.h>

#include <memory>
#include <vector>

#include "shell/auth_bridge.hpp"

namespace orvale::app {

namespace {

constexpr std::string_view kEllipsis = "\xE2\x80\xA6";  // U+2026
constexpr size_t kHead = 8;
constexpr size_t kTail = 4;

// Byte offsets of the user-perceived character boundaries, 0 and the end included.
std::vector<size_t> graphemeBoundaries(std::string_view text) {
  std::vector<size_t> boundaries;
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<UText, decltype(&utext_close)> utext(
      utext_openUTF8(nullptr, text.data(), static_cast<int64_t>(text.size()), &status), utext_close);
  std::unique_ptr<UBreakIterator, decltype(&ubrk_close)> characters(
      ubrk_open(UBRK_CHARACTER, nullptr, nullptr, 0, &status), ubrk_close);
  if (U_SUCCESS(status)) ubrk_setUText(characters.get(), utext.get(), &status);
  if (U_FAILURE(status)) {
    // Without ICU's data every byte counts as a character; the result is still redacted.
    for (size_t i = 0; i <= text.size(); ++i) boundaries.push_back(i);
    return boundaries;
  }
  for (int32_t at = ubrk_first(characters.get()); at != UBRK_DONE; at = ubrk_next(characters.get()))
    boundaries.push_back(static_cast<size_t>(at));
  return boundaries;
}

}  // namespace

std::string redactedToken(std::string_view token) {
  const std::vector<size_t> boundaries = graphemeBoundaries(token);
  const size_t characters = boundaries.size() - 1;
  // Head and tail would overlap or meet, showing the token whole.
  if (characters <= kHead + kTail) return std::string(kEllipsis);
  std::string shown(token.substr(0, boundaries[kHead]));
  shown += kEllipsis;
  shown += token.substr(boundaries[characters - kTail]);
  return shown;
}

}  // namespace orvale::app
