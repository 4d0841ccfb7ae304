#pragma once

// Offsets into transcribed lines count Unicode scalar values; these map them to bytes.

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "orvale/api/unicode.hpp"

namespace orvale::api::detail {

// Fills `offsets` with the byte offset of every scalar boundary of `text`: N scalars give N + 1
// offsets. Ill-formed bytes count as the scalars U+FFFD stands for.
inline void scalarOffsets(std::string_view text, std::vector<std::size_t>& offsets) {
  offsets.clear();
  offsets.reserve(text.size() + 1);
  for (std::size_t at = 0; at < text.size();) {
    offsets.push_back(at);
    // An ASCII byte is a scalar of its own; only the rest needs decoding.
    if (static_cast<unsigned char>(text[at]) < 0x80)
      ++at;
    else
      unicode::nextCodePoint(text, at);
  }
  offsets.push_back(text.size());
}

inline std::int64_t scalarCount(std::string_view text) {
  std::int64_t count = 0;
  for (std::size_t at = 0; at < text.size(); ++count) unicode::nextCodePoint(text, at);
  return count;
}

}  // namespace orvale::api::detail
