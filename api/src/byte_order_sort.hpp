#pragma once

// Sorting many short texts in the order std::string compares them, in time that grows with their
// total length rather than with n log n comparisons.

#include <string_view>
#include <vector>

namespace orvale::api::detail {

// Sorts `texts` by their bytes, unsigned, a text before every longer text it begins (the order of
// std::string's operator<). Equal texts end up next to each other, in no promised order.
void sortInByteOrder(std::vector<std::string_view>& texts);

}  // namespace orvale::api::detail
