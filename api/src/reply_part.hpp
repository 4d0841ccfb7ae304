#pragma once

// Parsing a part of a reply that a refusal names by itself (an event of a stream) rather than
// as "the reply".

#include <string_view>

#include "orvale/api/json_coding.hpp"

namespace orvale::api::detail {

// As parseJSON: a document nested deeper than kMaxReplyNesting is refused (SizeRefusalError),
// noted in the refusal log as `what` "is nested deeper than 256 levels".
Json parseReplyPart(std::string_view text, std::string_view what);

}  // namespace orvale::api::detail
