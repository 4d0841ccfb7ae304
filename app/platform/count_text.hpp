#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace orvale::app {

// A count with the words that follow it, in the singular for exactly one ("1 photograph",
// "0 photographs", "2 photographs"). The count is written in plain decimal digits, never
// grouped, whatever the user's locale.
inline std::string countText(std::int64_t count, std::string_view one, std::string_view other) {
  std::string text = std::to_string(count);
  text += ' ';
  text += count == 1 ? one : other;
  return text;
}

}  // namespace orvale::app
