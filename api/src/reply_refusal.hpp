#pragma once

// Refusing a reply whose parts would outgrow a documented limit.

#include <string_view>

namespace orvale::api::detail {

// Notes `reason` in the refusal log and throws OrvaleAPIError::decoding with it.
[[noreturn]] void refuseReply(std::string_view reason);

}  // namespace orvale::api::detail
