#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace orvale::app {

// "%XX" escapes decoded; "+" stays a plus sign, as in URL query items. Malformed escapes stay.
std::string percentDecode(std::string_view text);

// The first query item called `name` (names and values percent-decoded) in a query without its
// "?": none when there is no such item; an item without "=" has no value.
std::optional<std::optional<std::string>> firstQueryItem(std::string_view query, std::string_view name);

}  // namespace orvale::app
