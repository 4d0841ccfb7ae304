#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvale::api {

struct QueryItem {
  std::string name{};
  std::string value{};
  bool operator==(const QueryItem&) const = default;
};
using QueryItems = std::vector<QueryItem>;

// An identifier placed in a URL path, percent-encoded as exactly one segment ("/" included).
// Throws InvalidRequestError for "", "." and "..", which would address another resource.
std::string pathSegment(std::string_view identifier);

// For an identifier sent as a query item that says what a read is about: without it the request
// would address nothing in particular. Throws InvalidRequestError when it is empty.
void requireQueryIdentifier(std::string_view identifier);

// A path written by this library: characters a path cannot carry are percent-encoded; "/"
// separates segments and escapes ("%" and two hex digits) are kept, so segments made by
// pathSegment() pass unchanged, while a "%" that begins no escape goes out as "%25".
std::string encodePath(std::string_view path);

// A query name or value: everything but letters, digits and "-._~" is percent-encoded.
std::string encodeQueryComponent(std::string_view text);

// The base URL's scheme and authority, its path (without a trailing "/") followed by `path`,
// then the query when there is one. Throws InvalidRequestError when the base URL is not an
// absolute http or https URL.
std::string joinURL(std::string_view baseURL, std::string_view path, const QueryItems& query = {});

struct URLParts {
  std::string scheme{};  // lower case, except from parseURLAsWritten
  std::string host{};
  std::optional<int> port{};
  std::string path{};
  std::optional<std::string> query{};  // none without "?"
};
// Parses an absolute URL; none when it is not one.
std::optional<URLParts> parseURL(std::string_view url);

// Parses an absolute URL of any scheme as it is written, for matching a URL handed to this
// program against a fixed one: the scheme keeps its case and the path its dot segments. None
// for text that is no URL or holds a byte outside printable ASCII.
std::optional<URLParts> parseURLAsWritten(std::string_view url);

// Whether the text is an absolute URI by the characters RFC 3986 allows: a scheme, ":", then only
// characters a URI may hold, every "%" starting an escape of two hexadecimal digits. Nothing is
// asked of the scheme's own rules, so it also holds for URIs without a host ("mailto:a@b.org").
bool isURIText(std::string_view text);

// Whether both URLs parse and have the same scheme, host and port.
bool isSameOrigin(std::string_view url, std::string_view other);

// `reference` resolved against `baseURL` (RFC 3986, dot segments removed), in absolute form;
// none when either does not parse. An absolute path replaces the base URL's own path.
std::optional<std::string> resolveReference(std::string_view baseURL, std::string_view reference);

// "%XX" escapes decoded; "+" stays a plus sign, as in URL query items. Malformed escapes stay.
std::string percentDecode(std::string_view text);

// The items of a query without its "?", names and values percent-decoded, in order. Empty
// items are skipped; an item without "=" has an empty value.
QueryItems queryItems(std::string_view query);

// The first query item called `name` (names and values percent-decoded) in a query without its
// "?": none when there is no such item; an item without "=" has no value.
std::optional<std::optional<std::string>> firstQueryItem(std::string_view query, std::string_view name);

// The URL without its query and fragment, for log lines: signed URLs carry credentials there.
std::string redactedURL(std::string_view url);

// Whether a host name or address is on this machine's loopback interface.
bool isLoopbackHost(std::string_view host);

// Header values must not be able to start another header: CR, LF and NUL are refused.
bool isSafeHeaderValue(std::string_view value);
// Throws InvalidRequestError naming the header when the value is not safe.
void requireSafeHeaderValue(std::string_view name, std::string_view value);

}  // namespace orvale::api
