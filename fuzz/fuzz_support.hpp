#pragma once

// What every fuzz target shares: the entry point's signature, a check that stops the run with a
// message (libFuzzer keeps the input that failed), and a reader that turns the fuzzer's bytes
// into choices, so targets can build structured inputs from them.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

#define ORVALE_FUZZ_CHECK(condition)                                                               \
  do {                                                                                             \
    if (!(condition)) {                                                                            \
      std::fprintf(stderr, "%s:%d: property does not hold: %s\n", __FILE__, __LINE__, #condition); \
      std::abort();                                                                                \
    }                                                                                              \
  } while (false)

namespace orvale::fuzz {

// Takes values from the front of the input; once it is used up every value is zero or empty,
// so a short input still builds something whole.
class FuzzInput {
 public:
  FuzzInput(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}

  bool empty() const { return size_ == 0; }
  std::size_t remaining() const { return size_; }

  std::uint8_t byte() {
    if (size_ == 0) return 0;
    --size_;
    return *data_++;
  }
  bool flag() { return byte() & 1; }
  // A number in [0, bound); 0 when bound is 0.
  std::size_t below(std::size_t bound) { return bound == 0 ? 0 : byte() % bound; }

  double number() {
    std::uint64_t bits = 0;
    for (int i = 0; i < 8; ++i) bits = bits << 8 | byte();
    double value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
  }

  // At most `count` bytes, fewer when the input runs out.
  std::string_view bytes(std::size_t count) {
    if (count > size_) count = size_;
    std::string_view taken(reinterpret_cast<const char*>(data_), count);
    data_ += count;
    size_ -= count;
    return taken;
  }
  // A string preceded by its length in one byte.
  std::string_view text() { return bytes(byte()); }
  std::string_view rest() { return bytes(size_); }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
};

// Where a parser that is fed as bytes arrive gets its text cut: up to 15 chunk lengths below
// `lengthBound`, read from the input before the text (0 included: an empty chunk must change
// nothing). The cuts are offsets into a text of `size` bytes, in order.
struct ChunkPlan {
  std::vector<std::size_t> lengths;

  static ChunkPlan from(FuzzInput& input, std::size_t lengthBound) {
    ChunkPlan plan;
    const std::size_t count = input.below(16);
    for (std::size_t i = 0; i < count; ++i) plan.lengths.push_back(input.byte() % lengthBound);
    return plan;
  }

  std::vector<std::size_t> cutsWithin(std::size_t size) const {
    std::vector<std::size_t> cuts;
    std::size_t at = 0;
    for (std::size_t length : lengths) {
      at = std::min(size, at + length);
      cuts.push_back(at);
    }
    return cuts;
  }
};

}  // namespace orvale::fuzz
