#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "aligned_search.hpp"

namespace orvale::api::detail {

// How many first bytes of a needle make its key in a table probed at every unit of the text;
// needles shorter than that but as long as the short key have a table of their own.
inline constexpr std::size_t kFixedKeyBytes = 16;
inline constexpr std::size_t kShortFixedKeyBytes = 8;

// The needles a fixed-key search leaves to the caller, to be sought from the start of the text,
// and for each, by its position in the needles, the fewest first bytes that tell it from the
// places where its key was found but not the rest of it (0 where none was).
struct LeftToSeek {
  std::vector<std::uint32_t> needles;
  std::vector<std::uint32_t> keyBytes;
};

// Seeks, among `sought` (positions in `needles`), those whose first kFixedKeyBytes bytes, their
// key, they share with at most 15 other needles: the keys are probed in a hash table at each
// unit start of `text`, and a needle whose key is found there is compared whole; then the same
// for the needles shorter than that by their first kShortFixedKeyBytes, unless each starts with
// the two bytes a needle left to the caller starts with. Each first occurrence that starts and
// ends on unit boundaries is put in `found`. Leaves to the caller the needles too short, those
// whose key too many needles share, the few whose table slot lies too far from where their key
// points, and those whose key is found where the rest differs for more bytes compared than their
// length, or 16 for a short one (a phrase the text repeats). Reads each unit start twice at most
// and each needle's bytes about twice, or 16 more; holds at most 100 bytes for each needle it
// seeks (of 8 bytes at least) and 8 for each other, and 8 KiB. `steps` has the work added to
// it: the places probed, the slots read and the bytes compared.
LeftToSeek seekByFixedKeys(std::string_view text, std::span<const TextOffset> starts,
                           std::span<const std::string_view> needles, std::span<const std::uint32_t> sought,
                           std::vector<std::optional<UnitMatch>>& found, std::size_t& steps);

}  // namespace orvale::api::detail
