#pragma once

// The UTF-8 check's vector kernel, for the base library's isValidUTF8 and for scans of the
// client library that check UTF-8 in the same pass as they look for something else. Not
// installed: callers outside the project use isValidUTF8.

#include <string_view>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>

#include <array>
#include <cstdint>
#define ORVALE_UTF8_BLOCKS 1
#endif

namespace orvale::base::detail {

// The byte-by-byte check, which the vector kernel must agree with (for the tests and the
// processors without AVX2).
bool isValidUTF8ByteByByte(std::string_view bytes);

#if ORVALE_UTF8_BLOCKS
// Whether this processor runs the AVX2 kernel.
bool hasAVX2();

// UTF-8 checked 32 bytes at a time by looking up what each byte may follow (after Keiser and
// Lemire, "Validating UTF-8 in less than one instruction per byte"): three table look-ups of
// the previous byte's high and low nibble and the current byte's high nibble give the errors
// a pair of bytes can show; the third and fourth bytes of longer sequences are checked
// against the lead two and three bytes back.

inline constexpr std::uint8_t kTooShort = 1 << 0;      // a lead byte, then no continuation
inline constexpr std::uint8_t kTooLong = 1 << 1;       // ASCII, then a continuation
inline constexpr std::uint8_t kOverlong3 = 1 << 2;     // E0, then 80..9F
inline constexpr std::uint8_t kTooLarge = 1 << 3;      // F4, then 90..BF, or F5..FF, then 90..BF
inline constexpr std::uint8_t kSurrogate = 1 << 4;     // ED, then A0..BF
inline constexpr std::uint8_t kOverlong2 = 1 << 5;     // C0 or C1, then a continuation
inline constexpr std::uint8_t kTooLarge1000 = 1 << 6;  // F5..FF, then 80..8F
inline constexpr std::uint8_t kOverlong4 = 1 << 6;     // F0, then 80..8F
inline constexpr std::uint8_t kTwoContinuations = 1 << 7;
inline constexpr std::uint8_t kCarry = kTooShort | kTooLong | kTwoContinuations;

using NibbleTable = std::array<std::uint8_t, 16>;

// What a byte pair may show, by the high nibble of the first byte…
inline constexpr NibbleTable kByte1High = {kTooLong,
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
inline constexpr std::uint8_t kAbove4 = kCarry | kTooLarge | kTooLarge1000;
inline constexpr NibbleTable kByte1Low = {kCarry | kOverlong3 | kOverlong2 | kOverlong4,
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
inline constexpr std::uint8_t kContinuation8 =
    kTooLong | kOverlong2 | kTwoContinuations | kOverlong3 | kTooLarge1000 | kOverlong4;
inline constexpr std::uint8_t kContinuation9 = kTooLong | kOverlong2 | kTwoContinuations | kOverlong3 | kTooLarge;
inline constexpr std::uint8_t kContinuationAB = kTooLong | kOverlong2 | kTwoContinuations | kSurrogate | kTooLarge;
inline constexpr NibbleTable kByte2High = {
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

#endif

}  // namespace orvale::base::detail
