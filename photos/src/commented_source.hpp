#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace orvale::photos::detail {

// What the image loader is given of a JPEG that holds more segments of the kinds it keeps than
// kMaxKeptSegments: the file with the excess ones turned into comments (excessKeptSegments,
// commentOut), which libjpeg skips, so that its picture decodes as fast as without them.

// A copy of the bytes with the excess segments commented out; none when they have none.
std::optional<std::vector<std::uint8_t>> withExcessCommentedOut(std::span<const std::uint8_t> bytes);

}  // namespace orvale::photos::detail
