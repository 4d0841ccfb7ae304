#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace orvale::api::detail {

// Where a needle was found: the unit it starts at and the unit boundary it ends on.
struct UnitMatch {
  std::size_t first;
  std::size_t end;
  bool operator==(const UnitMatch&) const = default;
};

// For every needle, its first occurrence in `text` that starts and ends on unit boundaries
// (`starts`: where each unit begins, then text.size()); none for an empty or absent needle.
// Needles are sought together, in one pass over the text per key length (usually two), so a
// thousand quotes cost about as much as one.
std::vector<std::optional<UnitMatch>> findFirstAligned(std::string_view text, std::span<const std::size_t> starts,
                                                       std::span<const std::string_view> needles);

}  // namespace orvale::api::detail
