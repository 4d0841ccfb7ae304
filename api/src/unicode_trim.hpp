#pragma once

#include <string>
#include <string_view>

namespace orvale::api::detail {

// The text without the code points of the Unicode White_Space property (spaces of every
// width, tabs, line and paragraph separators, NEL and the other line breaks) at either end.
// Ill-formed UTF-8 at an end is not white space and stays.
std::string trimmingWhiteSpace(std::string_view text);

}  // namespace orvale::api::detail
