#pragma once

// Refusing a reply whose parts would outgrow a documented limit (refusal_log.hpp lists them).

#include <string_view>

namespace orvale::api::detail {

// Notes `reason` in the refusal log. A log that fails is ignored: the refusal it records must
// still reach the caller.
void noteRefusal(std::string_view reason) noexcept;

// Notes `reason` in the refusal log and throws it as OrvaleAPIError::sizeRefusal (case decoding).
[[noreturn]] void refuseReply(std::string_view reason);

}  // namespace orvale::api::detail
