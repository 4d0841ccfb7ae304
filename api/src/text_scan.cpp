#include "text_scan.hpp"

#include <cstdint>
#include <string_view>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define ORVALE_X86 1
#endif

#include "orvale/base/utf8.hpp"

namespace orvale::api::detail {

namespace {

#if ORVALE_X86
const bool hasAVX2 = [] {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2") != 0;
}();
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
  return static_cast<std::uint32_t>(_mm256_movemask_epi8(
      _mm256_or_si256(_mm256_cmpeq_epi8(block, _mm256_set1_epi8('\n')), _mm256_cmpeq_epi8(block, _mm256_set1_epi8('\r')))));
}

__attribute__((target("avx2"))) bool findLineEndsAVX2(std::string_view bytes, std::vector<std::size_t>& ends) {
  const char* s = bytes.data();
  const std::size_t n = bytes.size();
  bool lineHigh = false;
  std::size_t i = 0;
  for (; i + 64 <= n; i += 64) {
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
      auto e = static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(block, lf), _mm_cmpeq_epi8(block, cr))));
      ends64 |= std::uint64_t{e} << (16 * k);
      high |= std::uint64_t{static_cast<unsigned>(_mm_movemask_epi8(block))} << (16 * k);
    }
    recordBlock(i, ends64, high, lineHigh, ends);
  }
  return findLineEndsPortable(bytes, ends, i, lineHigh);
}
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

std::string decodedUTF8(std::string bytes) {
  if (base::isValidUTF8(bytes)) return bytes;
  return base::decodeUTF8Lossy(bytes);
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
