#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace orvale::api::detail {

// A byte offset or a unit's number in a text searched for quotes, which stays below 4 GiB: half
// the memory of a std::size_t for each character of a long text.
using TextOffset = std::uint32_t;

// Where a needle was found: the unit it starts at and the unit boundary it ends on.
struct UnitMatch {
  std::size_t first;
  std::size_t end;
  bool operator==(const UnitMatch&) const = default;
};

// For every needle, its first occurrence in `text` that starts and ends on unit boundaries
// (`starts`: where each unit begins, then text.size()); none for an empty or absent needle.
// Needles are sought together in one pass over the text, whatever they share: the work grows with
// the text's bytes and the needles' bytes, and with the needles found ending on a unit boundary
// but starting inside a unit (only where units are several code points long, each such needle
// once at each place). Memory is about 17 bytes for each byte of the needles that is not a prefix
// they share. `steps`, when given, has the work added to it: the bytes read, the links followed
// and the needles looked at.
std::vector<std::optional<UnitMatch>> findFirstAligned(std::string_view text, std::span<const TextOffset> starts,
                                                       std::span<const std::string_view> needles,
                                                       std::size_t* steps = nullptr);

}  // namespace orvale::api::detail
