#pragma once

// How much of a text canonical composition reorders at once. Composition sorts the marks that
// follow a character by their classes, a run at a time, in time up to the square of the run: a
// reply can put thousands of marks on one letter. Every run is cut to kStreamSafeRun code points
// before it is composed (Unicode's stream-safe text format).

#include <cstddef>

namespace orvale::api::unicode::detail {

// A starter and the 30 non-starters at most that follow it, counted in the full compatibility
// decomposition of each code point; U+034F COMBINING GRAPHEME JOINER is put before the code
// point that would make more, and starts a new run.
inline constexpr std::size_t kStreamSafeRun = 31;

// The longest run this thread has handed to the normaliser since the last reset.
std::size_t longestNormalisedRun();
void resetLongestNormalisedRun();

}  // namespace orvale::api::unicode::detail
