#pragma once

// Byte scans for the event-stream splitter, written for throughput: a stream may carry many
// megabytes of small events, and these run over every byte.

#include <cstdint>
#include <cstring>
#include <string>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace orvale::api::detail {

// The first CR or LF in [p, end), or end.
inline const char* findLineEnd(const char* p, const char* end) {
#if defined(__SSE2__)
  const __m128i lf = _mm_set1_epi8('\n');
  const __m128i cr = _mm_set1_epi8('\r');
  while (end - p >= 16) {
    __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    int mask = _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(block, lf), _mm_cmpeq_epi8(block, cr)));
    if (mask) return p + __builtin_ctz(static_cast<unsigned>(mask));
    p += 16;
  }
#endif
  for (; p < end; ++p)
    if (*p == '\n' || *p == '\r') return p;
  return end;
}

// The bytes as UTF-8 text: returned as they are when well-formed (the usual case, checked
// eight bytes at a time while they are ASCII), else with ill-formed sequences replaced by U+FFFD.
std::string decodedUTF8(std::string bytes);

// The text without white space and line breaks (Unicode White_Space) at either end.
std::string trimmedWhiteSpace(std::string text);

}  // namespace orvale::api::detail
