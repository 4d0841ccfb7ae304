/*
 * Makes a copy of a JPEG only when excessKeptSegments finds surplus segments, and comments those
 * segments out in the copy; the given bytes are left untouched.
 */
#include "commented_source.hpp"

#include "kept_segments.hpp"

namespace orvale::photos::detail {

std::optional<std::vector<std::uint8_t>> withExcessCommentedOut(std::span<const std::uint8_t> bytes) {
  ReadOnlyFile file(bytes);
  const std::vector<ByteRange> excess = excessKeptSegments(file);
  if (excess.empty()) return std::nullopt;
  std::vector<std::uint8_t> commented(bytes.begin(), bytes.end());
  commentOut(excess, commented, 0);
  return commented;
}

}  // namespace orvale::photos::detail
