#pragma once

// Event-stream text written with LF line ends, rewritten with another line end, so one table of
// frames runs with LF, CR LF and CR alike.

#include <string>
#include <string_view>

namespace orvale::api::tests {

inline constexpr std::string_view kLineEnds[] = {"\n", "\r\n", "\r"};

inline std::string withLineEnds(std::string_view text, std::string_view lineEnd) {
  std::string out;
  for (char c : text) {
    if (c == '\n')
      out.append(lineEnd);
    else
      out.push_back(c);
  }
  return out;
}

inline const char* lineEndName(std::string_view lineEnd) {
  return lineEnd == "\n" ? "LF" : lineEnd == "\r" ? "CR" : "CR LF";
}

}  // namespace orvale::api::tests
