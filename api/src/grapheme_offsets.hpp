#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace orvale::api::detail {

// unicode::graphemeBoundaries as 32-bit offsets, for a text below 4 GiB: half the memory of the
// wide list, and made without one.
std::vector<std::uint32_t> graphemeBoundaries32(std::string_view text);

}  // namespace orvale::api::detail
