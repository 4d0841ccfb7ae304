#include "byte_order_sort.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <utility>

namespace orvale::api::detail {

namespace {

// Below this many texts a comparison sort beats the radix passes' fixed cost.
constexpr std::size_t kByteOrderComparisonSortLimit = 64;
constexpr std::size_t kByteOrderWordBytes = 8;

// A text by its place in the list, with eight of its bytes from the range's offset on, packed
// big-endian (zeros past the end), so that comparing words compares those bytes. Sixteen bytes,
// so the radix passes move little memory.
struct ByteOrderWordedText {
  std::uint64_t word;
  std::size_t index;
};

std::uint64_t byteOrderWordAt(std::string_view text, std::size_t offset) {
  std::uint64_t word = 0;
  for (std::size_t b = 0; b < kByteOrderWordBytes; ++b) {
    const std::size_t at = offset + b;
    word = word << 8 | (at < text.size() ? static_cast<unsigned char>(text[at]) : 0u);
  }
  return word;
}

// Stable least-significant-byte-first radix sort of the range by its words, skipping the byte
// positions where every word holds the same byte.
void sortByteOrderWords(ByteOrderWordedText* begin, ByteOrderWordedText* end,
                        std::vector<ByteOrderWordedText>& scratch) {
  const std::size_t size = static_cast<std::size_t>(end - begin);
  std::array<std::array<std::size_t, 256>, kByteOrderWordBytes> counts{};
  for (const ByteOrderWordedText* t = begin; t != end; ++t)
    for (std::size_t b = 0; b < kByteOrderWordBytes; ++b) ++counts[b][(t->word >> (8 * b)) & 0xFF];
  scratch.resize(size);
  for (std::size_t b = 0; b < kByteOrderWordBytes; ++b) {
    auto& slots = counts[b];
    if (std::find(slots.begin(), slots.end(), size) != slots.end()) continue;
    std::size_t total = 0;
    for (auto& slot : slots) total += std::exchange(slot, total);
    for (const ByteOrderWordedText* t = begin; t != end; ++t) scratch[slots[(t->word >> (8 * b)) & 0xFF]++] = *t;
    std::copy(scratch.begin(), scratch.end(), begin);
  }
}

}  // namespace

void sortInByteOrder(std::vector<std::string_view>& texts) {
  std::vector<ByteOrderWordedText> worded(texts.size());
  for (std::size_t i = 0; i < texts.size(); ++i) worded[i].index = i;
  auto textOf = [&](const ByteOrderWordedText& t) { return texts[t.index]; };

  // Ranges whose texts share their first `offset` bytes, still to sort from there on. Kept on a
  // list rather than recursed into, so texts sharing a long beginning need no deep stack.
  struct Range {
    std::size_t begin;
    std::size_t end;
    std::size_t offset;
  };
  std::vector<Range> ranges{{0, worded.size(), 0}};
  std::vector<ByteOrderWordedText> scratch;
  while (!ranges.empty()) {
    const Range range = ranges.back();
    ranges.pop_back();
    ByteOrderWordedText* const begin = worded.data() + range.begin;
    ByteOrderWordedText* const end = worded.data() + range.end;
    if (range.end - range.begin <= kByteOrderComparisonSortLimit) {
      std::sort(begin, end,
                [&](const ByteOrderWordedText& a, const ByteOrderWordedText& b) { return textOf(a) < textOf(b); });
      continue;
    }
    for (ByteOrderWordedText* t = begin; t != end; ++t) t->word = byteOrderWordAt(textOf(*t), range.offset);
    sortByteOrderWords(begin, end, scratch);
    // Texts with the same word differ only further on, or in how many zero bytes end them.
    const std::size_t next = range.offset + kByteOrderWordBytes;
    for (ByteOrderWordedText* run = begin; run != end;) {
      ByteOrderWordedText* runEnd = run + 1;
      bool goesOn = textOf(*run).size() > next;
      for (; runEnd != end && runEnd->word == run->word; ++runEnd) goesOn = goesOn || textOf(*runEnd).size() > next;
      if (runEnd - run > 1) {
        if (goesOn)
          ranges.push_back(
              {static_cast<std::size_t>(run - worded.data()), static_cast<std::size_t>(runEnd - worded.data()), next});
        else
          std::sort(run, runEnd, [&](const ByteOrderWordedText& a, const ByteOrderWordedText& b) {
            return textOf(a).size() < textOf(b).size();
          });
      }
      run = runEnd;
    }
  }
  std::vector<std::string_view> sorted(texts.size());
  for (std::size_t i = 0; i < texts.size(); ++i) sorted[i] = texts[worded[i].index];
  texts = std::move(sorted);
}

void sortPositionsInByteOrder(std::span<std::uint32_t> order, std::span<const std::string_view> texts,
                              std::size_t& steps) {
  // A text's slot at a depth: 0 where it ends there, 1 + its byte otherwise.
  constexpr std::size_t kSlots = 257;
  struct Range {
    std::size_t lo, hi, depth;
  };
  std::vector<Range> ranges;
  if (order.size() > 1) ranges.push_back({0, order.size(), 0});
  std::vector<std::uint32_t> dealt(order.size());
  std::array<std::uint32_t, kSlots> counts{};
  while (!ranges.empty()) {
    const Range r = ranges.back();
    ranges.pop_back();
    const auto slotOf = [&](std::uint32_t n) -> std::size_t {
      const std::string_view text = texts[n];
      return r.depth < text.size() ? 1 + std::size_t{static_cast<unsigned char>(text[r.depth])} : 0;
    };
    std::array<std::uint64_t, (kSlots + 63) / 64> used{};
    for (std::size_t i = r.lo; i < r.hi; ++i) {
      ++steps;
      const std::size_t slot = slotOf(order[i]);
      ++counts[slot];
      used[slot / 64] |= std::uint64_t{1} << (slot % 64);
    }
    // The slots used, in order, each now the place its first text goes; slots of two texts or
    // more are sorted further, those that end there being equal.
    std::size_t at = r.lo, slotsUsed = 0;
    for (std::size_t word = 0; word < used.size(); ++word) {
      for (std::uint64_t bits = used[word]; bits != 0; bits &= bits - 1) {
        ++steps;
        ++slotsUsed;
        const std::size_t slot = word * 64 + static_cast<std::size_t>(std::countr_zero(bits));
        const std::size_t count = std::exchange(counts[slot], static_cast<std::uint32_t>(at));
        if (count > 1 && slot != 0) ranges.push_back({at, at + count, r.depth + 1});
        at += count;
      }
    }
    if (slotsUsed > 1) {
      for (std::size_t i = r.lo; i < r.hi; ++i) dealt[counts[slotOf(order[i])]++] = order[i];
      std::copy(dealt.begin() + static_cast<std::ptrdiff_t>(r.lo), dealt.begin() + static_cast<std::ptrdiff_t>(r.hi),
                order.begin() + static_cast<std::ptrdiff_t>(r.lo));
    }
    for (std::size_t word = 0; word < used.size(); ++word)
      for (std::uint64_t bits = used[word]; bits != 0; bits &= bits - 1)
        counts[word * 64 + static_cast<std::size_t>(std::countr_zero(bits))] = 0;
  }
}

}  // namespace orvale::api::detail
