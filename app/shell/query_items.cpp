/*
 * Decodes percent escapes and finds the first item of a URL query by its decoded name, walking the
 * "&"-separated items from left to right and splitting each at its first "=".
 */
#include "shell/query_items.hpp"

#include "orvale/base/hex.hpp"

namespace orvale::app {

std::string percentDecode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    // An escape needs two characters after the "%". A "%4" at the very end is copied as it stands.
    if (text[i] == '%' && i + 2 < text.size()) {
      int hi = base::hexDigitValue(text[i + 1]), lo = base::hexDigitValue(text[i + 2]);
      if (hi >= 0 && lo >= 0) {
        // Two hex digits become one byte, e.g. "%41" gives 4*16+1 = 65.
        out += static_cast<char>(hi * 16 + lo);
        i += 2;
        continue;
      }
    }
    out += text[i];
  }
  return out;
}

// The outer optional is empty when no item has the name; the inner one is empty when the item has
// no "=", e.g. "b" in "a=1&b".
std::optional<std::optional<std::string>> firstQueryItem(std::string_view query, std::string_view name) {
  std::string_view rest = query;
  while (!rest.empty()) {
    auto amp = rest.find('&');
    std::string_view item = rest.substr(0, amp);
    rest = amp == std::string_view::npos ? std::string_view() : rest.substr(amp + 1);
    auto eq = item.find('=');
    // Empty items, as between "&&", decode to "" and so match only an empty name.
    if (percentDecode(item.substr(0, eq)) != name) continue;
    if (eq == std::string_view::npos) return std::optional<std::string>();
    return std::optional<std::string>(percentDecode(item.substr(eq + 1)));
  }
  return std::nullopt;
}

}  // namespace orvale::app
