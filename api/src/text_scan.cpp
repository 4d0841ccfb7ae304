#include "text_scan.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <string_view>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define ORVALE_X86 1
#endif

#include "orvale/base/utf8.hpp"
#include "orvale/base/utf8_blocks.hpp"

namespace orvale::api::detail {

namespace {

#if ORVALE_X86
const bool hasAVX2 = base::detail::hasAVX2();
#endif

bool isWhiteSpace(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

// The code point that starts at text[i] (text is well-formed UTF-8) and its length.
char32_t codePointAt(std::string_view text, std::size_t i, std::size_t& length) {
  auto byte = [&](std::size_t k) { return static_cast<char32_t>(static_cast<unsigned char>(text[i + k])); };
  char32_t b0 = byte(0);
  if (b0 < 0x80) return length = 1, b0;
  if (b0 < 0xE0) return length = 2, ((b0 & 0x1F) << 6) | (byte(1) & 0x3F);
  if (b0 < 0xF0) return length = 3, ((b0 & 0x0F) << 12) | ((byte(1) & 0x3F) << 6) | (byte(2) & 0x3F);
  return length = 4, ((b0 & 0x07) << 18) | ((byte(1) & 0x3F) << 12) | ((byte(2) & 0x3F) << 6) | (byte(3) & 0x3F);
}

bool findLineEndsPortable(std::string_view bytes, std::vector<std::size_t>& ends, std::size_t from = 0,
                          bool lineHigh = false) {
  for (std::size_t i = from; i < bytes.size(); ++i) {
    const char c = bytes[i];
    if (c == '\n' || c == '\r') {
      ends.push_back(i | (lineHigh ? kLineHasNonASCII : 0));
      lineHigh = false;
    } else if (static_cast<unsigned char>(c) >= 0x80) {
      lineHigh = true;
    }
  }
  return lineHigh;
}

bool findLineEndsFromStart(std::string_view bytes, std::vector<std::size_t>& ends) {
  return findLineEndsPortable(bytes, ends);
}

#if ORVALE_X86
// Records the line ends of one block of 64 bytes: `ends` has a bit per CR or LF, `high` a bit
// per byte of 0x80 or above. `lineHigh` carries the state of the line that runs on.
inline void recordBlock(std::size_t base, std::uint64_t ends, std::uint64_t high, bool& lineHigh,
                        std::vector<std::size_t>& out) {
  if (!high) {
    for (; ends; ends &= ends - 1) {
      out.push_back((base + static_cast<std::size_t>(__builtin_ctzll(ends))) | (lineHigh ? kLineHasNonASCII : 0));
      lineHigh = false;
    }
    return;
  }
  for (; ends; ends &= ends - 1) {
    const unsigned at = static_cast<unsigned>(__builtin_ctzll(ends));
    const std::uint64_t upTo = (std::uint64_t{2} << at) - 1;  // bits 0..at (all of them when at is 63)
    lineHigh = lineHigh || (high & upTo) != 0;
    high &= ~upTo;
    out.push_back((base + at) | (lineHigh ? kLineHasNonASCII : 0));
    lineHigh = false;
  }
  lineHigh = lineHigh || high != 0;
}

__attribute__((target("avx2"))) inline std::uint32_t lineEndsIn(__m256i block) {
  return static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_or_si256(
      _mm256_cmpeq_epi8(block, _mm256_set1_epi8('\n')), _mm256_cmpeq_epi8(block, _mm256_set1_epi8('\r')))));
}

__attribute__((target("avx2"))) bool findLineEndsAVX2(std::string_view bytes, std::vector<std::size_t>& ends) {
  const char* s = bytes.data();
  const std::size_t n = bytes.size();
  bool lineHigh = false;
  std::size_t i = 0;
  const __m256i lf = _mm256_set1_epi8('\n');
  const __m256i cr = _mm256_set1_epi8('\r');
  for (; i + 64 <= n; i += 64) {
    // Once the line has shown a byte above 0x7F, only its end matters: long lines go by 128
    // bytes at a time with nothing but two comparisons a vector.
    if (lineHigh) {
      for (; i + 128 <= n; i += 128) {
        __m256i any = _mm256_setzero_si256();
        for (std::size_t k = 0; k < 128; k += 32) {
          const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + i + k));
          any = _mm256_or_si256(any, _mm256_or_si256(_mm256_cmpeq_epi8(v, lf), _mm256_cmpeq_epi8(v, cr)));
        }
        if (!_mm256_testz_si256(any, any)) break;
      }
      if (i + 64 > n) break;
    }
    // Asks for the bytes a little ahead (a prefetch past the end is harmless).
    _mm_prefetch(reinterpret_cast<const char*>(reinterpret_cast<std::uintptr_t>(s) + i + 2048), _MM_HINT_T0);
    __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + i));
    __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + i + 32));
    std::uint64_t high = static_cast<std::uint32_t>(_mm256_movemask_epi8(a)) |
                         (std::uint64_t{static_cast<std::uint32_t>(_mm256_movemask_epi8(b))} << 32);
    recordBlock(i, lineEndsIn(a) | (std::uint64_t{lineEndsIn(b)} << 32), high, lineHigh, ends);
  }
  return findLineEndsPortable(bytes, ends, i, lineHigh);
}

bool findLineEndsSSE2(std::string_view bytes, std::vector<std::size_t>& ends) {
  const char* s = bytes.data();
  const std::size_t n = bytes.size();
  const __m128i lf = _mm_set1_epi8('\n');
  const __m128i cr = _mm_set1_epi8('\r');
  bool lineHigh = false;
  std::size_t i = 0;
  for (; i + 64 <= n; i += 64) {
    std::uint64_t ends64 = 0, high = 0;
    for (unsigned k = 0; k < 4; ++k) {
      __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i + 16 * k));
      auto e =
          static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(block, lf), _mm_cmpeq_epi8(block, cr))));
      ends64 |= std::uint64_t{e} << (16 * k);
      high |= std::uint64_t{static_cast<unsigned>(_mm_movemask_epi8(block))} << (16 * k);
    }
    recordBlock(i, ends64, high, lineHigh, ends);
  }
  return findLineEndsPortable(bytes, ends, i, lineHigh);
}

namespace utf8_check {

using base::detail::blockErrors;

// Two-byte text judged by bit masks, for the line-end scan's own pass.
__attribute__((target("avx2"))) inline std::uint32_t twoByteLeadsIn(__m256i v) {
  return static_cast<std::uint32_t>(
      _mm256_movemask_epi8(_mm256_and_si256(_mm256_cmpgt_epi8(v, _mm256_set1_epi8(static_cast<char>(0xC1))),
                                            _mm256_cmpgt_epi8(_mm256_set1_epi8(static_cast<char>(0xE0)), v))));
}

__attribute__((target("avx2"))) inline std::uint32_t continuationsIn(__m256i v) {
  return static_cast<std::uint32_t>(
      _mm256_movemask_epi8(_mm256_cmpgt_epi8(_mm256_set1_epi8(static_cast<char>(0xC0)), v)));
}

__attribute__((target("avx2"))) std::size_t scanLineFreeBlocksAVX2(std::string_view bytes, bool& wellFormed,
                                                                   bool& nonASCII) {
  const char* s = bytes.data();
  const std::size_t n = bytes.size();
  __m256i previous = _mm256_setzero_si256();
  __m256i errors = _mm256_setzero_si256();
  std::uint64_t anyHigh = 0;
  // Text of ASCII and two-byte characters only, the common case beyond English, is judged by
  // bit masks alone: every continuation must follow a lead byte and every lead byte be
  // followed by one. A block of anything else gets the full check; `plain` tells whether the
  // bytes before the block end with no sequence under way but a two-byte one (`carry`).
  bool plain = true;
  std::uint64_t carry = 0;
  std::size_t i = 0;
  for (; i + 64 <= n; i += 64) {
    _mm_prefetch(reinterpret_cast<const char*>(reinterpret_cast<std::uintptr_t>(s) + i + 2048), _MM_HINT_T0);
    const __m256i first = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + i));
    const __m256i second = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + i + 32));
    if (lineEndsIn(first) | lineEndsIn(second)) break;
    const std::uint64_t high = static_cast<std::uint32_t>(_mm256_movemask_epi8(first)) |
                               (std::uint64_t{static_cast<std::uint32_t>(_mm256_movemask_epi8(second))} << 32);
    anyHigh |= high;
    if (plain) {
      if (!high && !carry) {
        previous = second;
        continue;
      }
      // Bits of the lead bytes of two-byte sequences (C2..DF) and of the continuations.
      const std::uint64_t leads = twoByteLeadsIn(first) | (std::uint64_t{twoByteLeadsIn(second)} << 32);
      const std::uint64_t follows = continuationsIn(first) | (std::uint64_t{continuationsIn(second)} << 32);
      if (high == (leads | follows) && follows == ((leads << 1) | carry)) {
        carry = leads >> 63;
        previous = second;
        continue;
      }
    }
    errors = _mm256_or_si256(errors, _mm256_or_si256(blockErrors(first, previous), blockErrors(second, first)));
    previous = second;
    const auto last = [&](std::size_t k) { return static_cast<unsigned char>(s[i + 64 - k]); };
    plain = last(1) < 0xC0 && last(2) < 0xE0 && last(3) < 0xF0;
    carry = 0;
  }
  wellFormed = _mm256_testz_si256(errors, errors);
  nonASCII = anyHigh != 0;
  return i;
}

}  // namespace utf8_check
#endif

LineEndScanner widestScanner() {
#if ORVALE_X86
  if (hasAVX2) return &findLineEndsAVX2;
  return &findLineEndsSSE2;
#else
  return &findLineEndsFromStart;
#endif
}

}  // namespace

const LineEndScanner findLineEnds = widestScanner();

std::vector<LineEndScanner> lineEndScanners() {
  std::vector<LineEndScanner> scanners = {&findLineEndsFromStart};
#if ORVALE_X86
  scanners.push_back(&findLineEndsSSE2);
  if (hasAVX2) scanners.push_back(&findLineEndsAVX2);
#endif
  return scanners;
}

std::size_t scanLineFreeBlocks(std::string_view bytes, bool& wellFormed, bool& nonASCII) {
  wellFormed = true;
  nonASCII = false;
#if ORVALE_X86
  if (hasAVX2) return utf8_check::scanLineFreeBlocksAVX2(bytes, wellFormed, nonASCII);
#endif
  return 0;
}

std::size_t lengthBeforeUnfinishedSequence(std::string_view bytes) {
  const std::size_t n = bytes.size();
  for (std::size_t back = 1; back <= std::min<std::size_t>(3, n); ++back) {
    const auto byte = static_cast<unsigned char>(bytes[n - back]);
    if (byte < 0x80) return n;
    if (byte >= 0xC0) {  // every byte from C0 on starts a sequence (or is ill-formed anyway)
      const std::size_t length = byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : 2;
      return length > back ? n - back : n;
    }
  }
  return n;
}

std::string trimmedWhiteSpace(std::string text) {
  std::string_view view(text);
  std::size_t begin = 0, length = 0;
  while (begin < view.size() && isWhiteSpace(codePointAt(view, begin, length))) begin += length;
  std::size_t end = view.size();
  while (end > begin) {
    std::size_t start = end - 1;
    while (start > begin && (static_cast<unsigned char>(view[start]) & 0xC0) == 0x80) --start;
    if (!isWhiteSpace(codePointAt(view, start, length))) break;
    end = start;
  }
  if (begin == 0 && end == view.size()) return text;
  return std::string(view.substr(begin, end - begin));
}

}  // namespace orvale::api::detail
