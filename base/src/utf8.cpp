#include "orvale/base/utf8.hpp"

#include "orvale/base/utf8_blocks.hpp"

#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace orvale::base {
namespace {

// The length of the well-formed sequence at s[0] (n > 0 bytes available), or 0 when it is
// ill-formed; `consumed` is then the length of the maximal ill-formed subpart (at least 1).
inline std::size_t sequenceAt(const unsigned char* s, std::size_t n, std::size_t& consumed) {
  const unsigned b0 = s[0];
  if (b0 < 0x80) return 1;
  std::size_t need;
  unsigned lo = 0x80, hi = 0xBF;  // the allowed range of the second byte
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    need = 1;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    need = 2;
    if (b0 == 0xE0) lo = 0xA0;  // no overlong forms
    if (b0 == 0xED) hi = 0x9F;  // no surrogates
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    need = 3;
    if (b0 == 0xF0) lo = 0x90;
    if (b0 == 0xF4) hi = 0x8F;  // nothing beyond U+10FFFF
  } else {
    consumed = 1;
    return 0;
  }
  auto continuation = [&](std::size_t k) { return (s[k] & 0xC0) == 0x80; };
  if (n > need && s[1] >= lo && s[1] <= hi && (need < 2 || continuation(2)) && (need < 3 || continuation(3))) {
    return need + 1;
  }
  // Ill-formed: the lead byte and the continuation bytes that could still have belonged to it.
  consumed = 1;
  while (consumed <= need && consumed < n && s[consumed] >= lo && s[consumed] <= hi) {
    ++consumed;
    lo = 0x80;
    hi = 0xBF;
  }
  return 0;
}

// The index of the first byte at or after i that is not ASCII, or n.
inline std::size_t skipASCII(const unsigned char* s, std::size_t n, std::size_t i) {
#if defined(__SSE2__)
  for (; i + 16 <= n; i += 16) {
    const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i));
    if (const auto high = static_cast<unsigned>(_mm_movemask_epi8(block))) {
      return i + static_cast<unsigned>(__builtin_ctz(high));
    }
  }
#endif
  for (; i + 8 <= n; i += 8) {
    std::uint64_t word;
    std::memcpy(&word, s + i, 8);
    if (word & 0x8080808080808080ULL) break;
  }
  while (i < n && s[i] < 0x80) ++i;
  return i;
}

#if ORVALE_UTF8_BLOCKS
using detail::blockErrors;

// The whole check, 64 bytes a step; blocks of ASCII after ASCII cost one test.
__attribute__((target("avx2"))) bool isValidUTF8AVX2(std::string_view bytes) {
  const char* s = bytes.data();
  const std::size_t n = bytes.size();
  __m256i previous = _mm256_setzero_si256();
  __m256i errors = _mm256_setzero_si256();
  std::size_t i = 0;
  for (; i + 64 <= n; i += 64) {
    const __m256i first = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + i));
    const __m256i second = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + i + 32));
    // ASCII after ASCII needs no look-ups.
    if (_mm256_movemask_epi8(_mm256_or_si256(_mm256_or_si256(first, second), previous)) == 0) continue;
    errors = _mm256_or_si256(errors, _mm256_or_si256(blockErrors(first, previous), blockErrors(second, first)));
    previous = second;
  }
  if (i + 32 <= n) {
    const __m256i input = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + i));
    errors = _mm256_or_si256(errors, blockErrors(input, previous));
    previous = input;
    i += 32;
  }
  // The rest (fewer than 32 bytes, maybe none), padded with zeros: a sequence cut short by the
  // end shows as one followed by ASCII. None is not copied: an empty view may have no storage.
  alignas(32) char tail[32] = {};
  if (i < n) std::memcpy(tail, s + i, n - i);
  errors = _mm256_or_si256(errors, blockErrors(_mm256_load_si256(reinterpret_cast<const __m256i*>(tail)), previous));
  return _mm256_testz_si256(errors, errors);
}

#endif

const bool useAVX2 = [] {
#if ORVALE_UTF8_BLOCKS
  return detail::hasAVX2();
#else
  return false;
#endif
}();

}  // namespace

#if ORVALE_UTF8_BLOCKS
bool detail::hasAVX2() {
  static const bool supported = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") != 0;
  }();
  return supported;
}
#endif

bool isValidUTF8(std::string_view bytes) {
#if ORVALE_UTF8_BLOCKS
  if (useAVX2) return isValidUTF8AVX2(bytes);
#endif
  return detail::isValidUTF8ByteByByte(bytes);
}

bool detail::isValidUTF8ByteByByte(std::string_view bytes) {
  const auto* s = reinterpret_cast<const unsigned char*>(bytes.data());
  const std::size_t n = bytes.size();
  std::size_t consumed = 0;
  for (std::size_t i = skipASCII(s, n, 0); i < n; i = skipASCII(s, n, i)) {
    const std::size_t length = sequenceAt(s + i, n - i, consumed);
    if (!length) return false;
    i += length;
  }
  return true;
}

std::string decodeUTF8Lossy(std::string_view bytes) {
  const auto* s = reinterpret_cast<const unsigned char*>(bytes.data());
  const std::size_t n = bytes.size();
  std::string out;
  out.reserve(n);
  std::size_t consumed = 0;
  for (std::size_t i = 0; i < n;) {
    const std::size_t length = sequenceAt(s + i, n - i, consumed);
    if (length) {
      out.append(bytes.substr(i, length));
      i += length;
    } else {
      out.append("\xEF\xBF\xBD");
      i += consumed;
    }
  }
  return out;
}

}  // namespace orvale::base
