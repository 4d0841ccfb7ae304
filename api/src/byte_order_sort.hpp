#pragma once

// Sorting many short texts in the order std::string compares them, in time that grows with their
// total length rather than with n log n comparisons.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace orvale::api::detail {

// Sorts `texts` by their bytes, unsigned, a text before every longer text it begins (the order of
// std::string's operator<). Equal texts end up next to each other, in no promised order.
void sortInByteOrder(std::vector<std::string_view>& texts);

// Puts `order`, positions in `texts`, in the same order of their texts, with work that the order
// they come in cannot change: a byte at a time from the front, each run of texts that share their
// first bytes is dealt into slots by its next byte (or its end), and only texts dealt together
// are looked at further. Each text is looked at up to the byte where it parts from every other,
// or one past its end when another equals it or goes on from it. `steps` has a step added for
// each look and each slot dealt into: at most twice the texts' bytes and their number together.
void sortPositionsInByteOrder(std::span<std::uint32_t> order, std::span<const std::string_view> texts,
                              std::size_t& steps);

}  // namespace orvale::api::detail
