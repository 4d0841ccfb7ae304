#pragma once

// Refusing a reply whose parts would outgrow a documented limit (refusal_log.hpp lists them).

#include <string_view>

namespace orvale::api::detail {

// Notes `reason` in the refusal log. A log that fails is ignored: the refusal it records must
// still reach the caller.
void noteRefusal(std::string_view reason) noexcept;

// Notes `reason` in the refusal log and throws it as OrvaleAPIError::sizeRefusal (case decoding).
[[noreturn]] void refuseReply(std::string_view reason);

// Notes in the refusal log that a part of a reply was left out for `reason` while the rest was
// kept. Never throws: a log that fails cannot cost the caller the rest of the reply.
void noteLeftOut(std::string_view reason) noexcept;

}  // namespace orvale::api::detail
