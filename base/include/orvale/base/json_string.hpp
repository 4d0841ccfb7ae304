#pragma once

#include <string>
#include <string_view>

namespace orvale::base {

// Appends the text as a JSON string literal: quotes, backslashes and control characters escaped
// ("\n", "\r", "\t", others as "\u00xx"), everything else as it is. Returns false, appending
// nothing, when the text is not well-formed UTF-8, which JSON cannot carry.
[[nodiscard]] bool appendJSONString(std::string& out, std::string_view text);

}  // namespace orvale::base
