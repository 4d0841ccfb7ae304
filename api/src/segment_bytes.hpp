#pragma once

// What AnnotatedText::segments() would take from the allocator for a page, counted the way its
// limit counts it, without building anything. Tests hold it to the bytes really allocated.

#include <cstddef>
#include <string_view>
#include <vector>

#include "orvale/api/annotated_text.hpp"

namespace orvale::api::detail {

std::size_t segmentHeldBytes(std::string_view text, const std::vector<PlacedMention>& placed,
                             const std::vector<LayoutSpan>& spans);

}  // namespace orvale::api::detail
