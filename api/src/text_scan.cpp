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

// UTF-8 checked 32 bytes at a time by looking up what each byte may follow (after Keiser and
// Lemire, "Validating UTF-8 in less than one instruction per byte"): three table look-ups of
// the previous byte's high and low nibble and the current byte's high nibble give the errors
// a pair of bytes can show; the third and fourth bytes of longer sequences are checked
// against the lead two and three bytes back.
namespace utf8_check {

constexpr std::uint8_t kTooShort = 1 << 0;      // a lead byte, then no continuation
constexpr std::uint8_t kTooLong = 1 << 1;       // ASCII, then a continuation
constexpr std::uint8_t kOverlong3 = 1 << 2;     // E0, then 80..9F
constexpr std::uint8_t kTooLarge = 1 << 3;      // F4, then 90..BF, or F5..FF, then 90..BF
constexpr std::uint8_t kSurrogate = 1 << 4;     // ED, then A0..BF
constexpr std::uint8_t kOverlong2 = 1 << 5;     // C0 or C1, then a continuation
constexpr std::uint8_t kTooLarge1000 = 1 << 6;  // F5..FF, then 80..8F
constexpr std::uint8_t kOverlong4 = 1 << 6;     // F0, then 80..8F
constexpr std::uint8_t kTwoContinuations = 1 << 7;
constexpr std::uint8_t kCarry = kTooShort | kTooLong | kTwoContinuations;

using NibbleTable = std::array<std::uint8_t, 16>;

// What a byte pair may show, by the high nibble of the first byte…
constexpr NibbleTable kByte1High = {kTooLong,
                                    kTooLong,
                                    kTooLong,
                                    kTooLong,
                                    kTooLong,
                                    kTooLong,
                                    kTooLong,
                                    kTooLong,
                                    kTwoContinuations,
                                    kTwoContinuations,
                                    kTwoContinuations,
                                    kTwoContinuations,
                                    kTooShort | kOverlong2,
                                    kTooShort,
                                    kTooShort | kOverlong3 | kSurrogate,
                                    kTooShort | kTooLarge | kTooLarge1000 | kOverlong4};
// … by its low nibble …
constexpr std::uint8_t kAbove4 = kCarry | kTooLarge | kTooLarge1000;
constexpr NibbleTable kByte1Low = {kCarry | kOverlong3 | kOverlong2 | kOverlong4,
                                   kCarry | kOverlong2,
                                   kCarry,
                                   kCarry,
                                   kCarry | kTooLarge,
                                   kAbove4,
                                   kAbove4,
                                   kAbove4,
                                   kAbove4,
                                   kAbove4,
                                   kAbove4,
                                   kAbove4,
                                   kAbove4,
                                   kAbove4 | kSurrogate,
                                   kAbove4,
                                   kAbove4};
// … and by the high nibble of the second byte.
constexpr std::uint8_t kContinuation8 =
    kTooLong | kOverlong2 | kTwoContinuations | kOverlong3 | kTooLarge1000 | kOverlong4;
constexpr std::uint8_t kContinuation9 = kTooLong | kOverlong2 | kTwoContinuations | kOverlong3 | kTooLarge;
constexpr std::uint8_t kContinuationAB = kTooLong | kOverlong2 | kTwoContinuations | kSurrogate | kTooLarge;
constexpr NibbleTable kByte2High = {
    kTooShort,      kTooShort,      kTooShort,       kTooShort,       kTooShort, kTooShort, kTooShort, kTooShort,
    kContinuation8, kContinuation9, kContinuationAB, kContinuationAB, kTooShort, kTooShort, kTooShort, kTooShort};

__attribute__((target("avx2"))) inline __m256i lookUp(const NibbleTable& table, __m256i nibbles) {
  return _mm256_shuffle_epi8(
      _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(table.data()))), nibbles);
}

// The vector of the bytes `n` places before each byte of `input` (1 to 3), taking the first
// ones from the end of `previous`.
template <int n>
__attribute__((target("avx2"))) inline __m256i before(__m256i input, __m256i previous) {
  return _mm256_alignr_epi8(input, _mm256_permute2x128_si256(previous, input, 0x21), 16 - n);
}

__attribute__((target("avx2"))) inline __m256i highNibbles(__m256i v) {
  return _mm256_and_si256(_mm256_srli_epi16(v, 4), _mm256_set1_epi8(0x0F));
}

// The errors of one block, given the block before it.
__attribute__((target("avx2"))) inline __m256i blockErrors(__m256i input, __m256i previous) {
  const __m256i prev1 = before<1>(input, previous);
  const __m256i byte1High = lookUp(kByte1High, highNibbles(prev1));
  const __m256i byte1Low = lookUp(kByte1Low, _mm256_and_si256(prev1, _mm256_set1_epi8(0x0F)));
  const __m256i byte2High = lookUp(kByte2High, highNibbles(input));
  const __m256i special = _mm256_and_si256(_mm256_and_si256(byte1High, byte1Low), byte2High);
  // Where a third or fourth byte must follow, two continuations in a row are what is expected.
  const __m256i third = _mm256_subs_epu8(before<2>(input, previous), _mm256_set1_epi8(static_cast<char>(0xE0 - 0x80)));
  const __m256i fourth = _mm256_subs_epu8(before<3>(input, previous), _mm256_set1_epi8(static_cast<char>(0xF0 - 0x80)));
  const __m256i must23 = _mm256_and_si256(_mm256_or_si256(third, fourth), _mm256_set1_epi8(static_cast<char>(0x80)));
  return _mm256_xor_si256(must23, special);
}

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
  // end shows as one followed by ASCII.
  alignas(32) char tail[32] = {};
  std::memcpy(tail, s + i, n - i);
  errors = _mm256_or_si256(errors, blockErrors(_mm256_load_si256(reinterpret_cast<const __m256i*>(tail)), previous));
  return _mm256_testz_si256(errors, errors);
}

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

bool isValidUTF8(std::string_view bytes) {
#if ORVALE_X86
  if (hasAVX2) return utf8_check::isValidUTF8AVX2(bytes);
#endif
  return base::isValidUTF8(bytes);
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
