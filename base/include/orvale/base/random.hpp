#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace orvale::base {

// Fills `bytes` from the system's cryptographically secure generator. Throws std::runtime_error
// when it has none to give, rather than handing out guessable bytes.
void fillRandomBytes(std::span<std::uint8_t> bytes);

std::vector<std::uint8_t> randomBytes(std::size_t count);

}  // namespace orvale::base
