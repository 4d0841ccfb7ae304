#pragma once

#include <charconv>
#include <string>

namespace orvale::app {

// value with `decimals` digits after a full stop, whatever the user's locale ("0.10", never "0,10").
inline std::string fixedDecimal(double value, int decimals) {
  char buffer[64];
  auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, decimals);
  if (error != std::errc()) return "nan";
  return std::string(buffer, end);
}

}  // namespace orvale::app
