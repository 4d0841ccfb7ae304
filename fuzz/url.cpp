// The URL helper's encoders and parsers on arbitrary text: an encoded identifier decodes back to
// itself and never leaves its path segment, an encoded query component never leaves its item, and
// the parsers agree with each other.
#include <algorithm>
#include <cctype>

#include "fuzz_support.hpp"
#include "orvale/api/errors.hpp"
#include "orvale/api/url.hpp"

namespace {

using namespace orvale::api;

// A fixed base with its own host, port and path, so the checks can tell exactly which parts a
// joined or resolved address took from it.
constexpr std::string_view kBase = "https://api.example.org:8443/v1/";

// True when every byte is an unreserved character or begins a "%" escape with two hex digits:
// "a%2F" passes, while "a%2" fails because i + 2 reaches the size. An empty string passes.
bool isUnreservedOrEscape(std::string_view encoded) {
  for (std::size_t i = 0; i < encoded.size(); ++i) {
    const unsigned char c = encoded[i];
    if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~') continue;
    if (c != '%' || i + 2 >= encoded.size() || !std::isxdigit(static_cast<unsigned char>(encoded[i + 1])) ||
        !std::isxdigit(static_cast<unsigned char>(encoded[i + 2])))
      return false;
    // Skips the two digits just checked; the loop's ++i then moves past the escape.
    i += 2;
  }
  return true;
}

// pathSegment must throw InvalidRequestError for exactly "", "." and "..". Any other text must
// come back with no "/", "?" or "#", and it must percent-decode to the input.
void checkSegment(std::string_view text) {
  std::string segment;
  try {
    segment = pathSegment(text);
  } catch (const InvalidRequestError&) {
    ORVALE_FUZZ_CHECK(text.empty() || text == "." || text == "..");
    return;
  }
  ORVALE_FUZZ_CHECK(!(text.empty() || text == "." || text == ".."));
  ORVALE_FUZZ_CHECK(segment.find_first_of("/?#") == std::string::npos);
  ORVALE_FUZZ_CHECK(segment != "." && segment != "..");
  ORVALE_FUZZ_CHECK(percentDecode(segment) == text);
  // Placed between two fixed segments, it stays the middle one, and resolving the address does
  // not move it elsewhere.
  const std::string url = joinURL(kBase, "/items/" + segment + "/files");
  auto parts = parseURL(url);
  ORVALE_FUZZ_CHECK(parts && parts->host == "api.example.org" && parts->port == 8443 && !parts->query);
  ORVALE_FUZZ_CHECK(parts->path == "/v1/items/" + segment + "/files");
  // Resolving against an empty reference must leave the path as joined, so an escaped dot or slash
  // inside the segment is not normalised into another path.
  auto resolved = resolveReference(url, "");
  ORVALE_FUZZ_CHECK(resolved && parseURL(*resolved) && parseURL(*resolved)->path == parts->path);
}

// Both components may hold only unreserved bytes and escapes. Between two fixed items, the query
// must still split into exactly three items, so no "&" or "=" from the input leaks out of its
// item.
void checkQuery(std::string_view name, std::string_view value) {
  const std::string encodedName = encodeQueryComponent(name);
  const std::string encodedValue = encodeQueryComponent(value);
  ORVALE_FUZZ_CHECK(isUnreservedOrEscape(encodedName) && isUnreservedOrEscape(encodedValue));
  ORVALE_FUZZ_CHECK(percentDecode(encodedValue) == value);
  const std::string url =
      joinURL(kBase, "/search", {{"first", "1"}, {std::string(name), std::string(value)}, {"last", "2"}});
  auto parts = parseURL(url);
  ORVALE_FUZZ_CHECK(parts && parts->query);
  const QueryItems items = queryItems(*parts->query);
  ORVALE_FUZZ_CHECK(items.size() == 3);
  ORVALE_FUZZ_CHECK(items[0] == (QueryItem{"first", "1"}));
  ORVALE_FUZZ_CHECK(items[1] == (QueryItem{std::string(name), std::string(value)}));
  ORVALE_FUZZ_CHECK(items[2] == (QueryItem{"last", "2"}));
  // With the name "first", firstQueryItem finds the fixed item whose value is "1", so the lookup
  // is checked only for other names.
  if (name != "first") {
    auto first = firstQueryItem(*parts->query, name);
    ORVALE_FUZZ_CHECK(first && *first == std::optional<std::string>(std::string(value)));
  }
}

void checkParsers(std::string_view text) {
  // The string_view is given length 3 so that the NUL byte is searched for; without the length,
  // the literal would end before it.
  ORVALE_FUZZ_CHECK(redactedURL(text).find_first_of("?#") == std::string::npos);
  ORVALE_FUZZ_CHECK(isSafeHeaderValue(text) ==
                    (text.find_first_of(std::string_view("\r\n\0", 3)) == std::string_view::npos));
  const std::string path = encodePath(text);
  ORVALE_FUZZ_CHECK(path.find_first_of("?#") == std::string::npos);
  // Every "%" that goes out begins an escape.
  for (std::size_t at = path.find('%'); at != std::string::npos; at = path.find('%', at + 1))
    ORVALE_FUZZ_CHECK(at + 2 < path.size() && std::isxdigit(static_cast<unsigned char>(path[at + 1])) &&
                      std::isxdigit(static_cast<unsigned char>(path[at + 2])));
  // Any text parseURL accepts has a non-empty, lower-case scheme and is the same origin as itself.
  if (auto parts = parseURL(text)) {
    ORVALE_FUZZ_CHECK(!parts->scheme.empty());
    ORVALE_FUZZ_CHECK(
        std::none_of(parts->scheme.begin(), parts->scheme.end(), [](unsigned char c) { return std::isupper(c); }));
    ORVALE_FUZZ_CHECK(isSameOrigin(text, text));
  }
  // parseURLAsWritten accepts only text made wholly of printable ASCII, 0x20 to 0x7E.
  if (auto written = parseURLAsWritten(text)) {
    ORVALE_FUZZ_CHECK(std::all_of(text.begin(), text.end(), [](unsigned char c) { return c >= 0x20 && c < 0x7F; }));
  }
  // What resolves against the base must parse, and it must resolve again against an empty
  // reference.
  if (auto resolved = resolveReference(kBase, text)) {
    auto parts = parseURL(*resolved);
    ORVALE_FUZZ_CHECK(parts.has_value());
    ORVALE_FUZZ_CHECK(resolveReference(*resolved, "").has_value());
  }
  // Every item queryItems finds must also be found by name through firstQueryItem.
  for (const auto& item : queryItems(text)) {
    auto first = firstQueryItem(text, item.name);
    ORVALE_FUZZ_CHECK(first.has_value());
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  orvale::fuzz::FuzzInput input(data, size);
  // The first byte picks one of three modes, and the remaining bytes feed that mode's check.
  const std::uint8_t mode = input.byte() % 3;
  if (mode == 0) {
    checkSegment(input.rest());
  } else if (mode == 1) {
    // The name is read first, and whatever is left of the input becomes the value.
    const std::string_view name = input.text();
    checkQuery(name, input.rest());
  } else {
    checkParsers(input.rest());
  }
  return 0;
}
