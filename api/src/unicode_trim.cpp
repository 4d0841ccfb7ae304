/*
 * Strips the Unicode White_Space code points from both ends of UTF-8 text and returns a copy of
 * what lies between. It decodes forward from the start and then backward from the end.
 */
#include "unicode_trim.hpp"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

namespace orvale::api::detail {

namespace {

// U8_NEXT and U8_PREV give a negative value for an ill-formed sequence, so such bytes stop the
// trimming.
bool isWhiteSpace(UChar32 c) { return c >= 0 && u_isUWhiteSpace(c); }

}  // namespace

std::string trimmingWhiteSpace(std::string_view text) {
  const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
  const auto length = static_cast<int32_t>(text.size());

  int32_t start = 0;
  while (start < length) {
    int32_t next = start;
    UChar32 c;
    U8_NEXT(bytes, next, length, c);
    if (!isWhiteSpace(c)) break;
    start = next;
  }

  int32_t end = length;
  while (end > start) {
    int32_t previous = end;
    UChar32 c;
    // Passing start as the lower bound keeps the backward decoding from reading into the white
    // space already skipped.
    U8_PREV(bytes, start, previous, c);
    if (!isWhiteSpace(c)) break;
    end = previous;
  }
  return std::string(text.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(end - start)));
}

}  // namespace orvale::api::detail
