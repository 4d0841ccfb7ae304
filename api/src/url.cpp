/*
 * Percent-encodes path segments, paths and query components, splits and decodes queries, and
 * parses, resolves and compares URLs through libcurl's URL API. Each parse fills a CURLU handle
 * that URLHandle owns, and partsOf reads it back part by part into URLParts. joinURL combines a
 * checked http or https base URL with an encoded path and query. redactedURL drops the query and
 * fragment from a URL shown in an error, and the header checks refuse values that hold line breaks
 * or NUL.
 */
#include "orvale/api/url.hpp"

#include <curl/curl.h>

#include <memory>

#include "orvale/api/errors.hpp"
#include "orvale/base/hex.hpp"

namespace orvale::api {

namespace {

// The unreserved characters of RFC 3986, which never need escaping anywhere in a URL.
bool isUnreserved(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
         c == '_' || c == '~';
}

// Unreserved characters, sub-delimiters, ":", "@" and "/" pass unescaped. "?" and "#" do not, so a
// path can never start a query or fragment.
bool isPathChar(unsigned char c) {
  if (isUnreserved(c)) return true;
  switch (c) {
    case '/':
    case '!':
    case '$':
    case '&':
    case '\'':
    case '(':
    case ')':
    case '*':
    case '+':
    case ',':
    case ';':
    case '=':
    case ':':
    case '@': return true;
    default: return false;
  }
}

// A space gives "%20" and the byte 0xE9 gives "%E9", with upper-case hex digits.
void appendEscaped(std::string& out, unsigned char c) {
  out += '%';
  base::appendHex(out, std::span(&c, 1), base::HexCase::upper);
}

// Works byte by byte, so a multi-byte UTF-8 character becomes one escape per byte: "é" gives
// "%C3%A9".
template <class Keep>
std::string percentEncode(std::string_view text, Keep keep) {
  std::string out;
  out.reserve(text.size());
  for (unsigned char c : text) {
    if (keep(c)) {
      out += static_cast<char>(c);
    } else {
      appendEscaped(out, c);
    }
  }
  return out;
}

// Two hex digits must follow the "%" within the text: "%4F" is an escape, while "%4" at the end
// and "%G1" are not.
bool isEscapeAt(std::string_view text, std::size_t i) {
  return i + 2 < text.size() && text[i] == '%' && base::hexDigitValue(text[i + 1]) >= 0 &&
         base::hexDigitValue(text[i + 2]) >= 0;
}

// Calls `each(name, value)` for every non-empty item of a query, both still encoded; the value
// is none for an item without "=". Stops early when `each` returns true.
template <class Each>
void forEachQueryItem(std::string_view query, Each each) {
  std::string_view rest = query;
  while (!rest.empty()) {
    auto amp = rest.find('&');
    std::string_view item = rest.substr(0, amp);
    rest = amp == std::string_view::npos ? std::string_view() : rest.substr(amp + 1);
    // Empty items, as in "a&&b" or a trailing "&", are skipped and never reach each.
    if (item.empty()) continue;
    auto eq = item.find('=');
    std::optional<std::string_view> value;
    // The item is split at its first "=", so "a=b=c" gives the value "b=c", and "a=" gives an
    // empty value rather than none.
    if (eq != std::string_view::npos) value = item.substr(eq + 1);
    if (each(item.substr(0, eq), value)) return;
  }
}

struct URLHandleDeleter {
  void operator()(CURLU* u) const { curl_url_cleanup(u); }
};
using URLHandle = std::unique_ptr<CURLU, URLHandleDeleter>;

// Null when libcurl cannot allocate a handle or rejects the URL; the flags are passed to it
// unchanged.
URLHandle parsed(std::string_view url, unsigned int flags = 0) {
  URLHandle handle(curl_url());
  if (!handle || curl_url_set(handle.get(), CURLUPART_URL, std::string(url).c_str(), flags) != CURLUE_OK)
    return nullptr;
  return handle;
}

// A part that libcurl does not have, or refuses to give, comes back as none.
std::optional<std::string> part(CURLU* url, CURLUPart which) {
  char* value = nullptr;
  if (curl_url_get(url, which, &value, 0) != CURLUE_OK || !value) return std::nullopt;
  std::string out(value);
  curl_free(value);
  return out;
}

URLParts partsOf(CURLU* url) {
  URLParts parts;
  parts.scheme = part(url, CURLUPART_SCHEME).value_or("");
  parts.host = part(url, CURLUPART_HOST).value_or("");
  if (auto port = part(url, CURLUPART_PORT)) parts.port = std::stoi(*port);
  parts.path = part(url, CURLUPART_PATH).value_or("");
  parts.query = part(url, CURLUPART_QUERY);
  return parts;
}

}  // namespace

namespace {

[[noreturn]] void refuseIdentifier(std::string_view identifier) {
  throw InvalidRequestError("The identifier \"" + std::string(identifier) + "\" cannot be used in a request.");
}

}  // namespace

std::string pathSegment(std::string_view identifier) {
  // "." and ".." would move the path up or nowhere, and "/" is escaped to "%2F", so a segment can
  // never leave its place in the path.
  if (identifier.empty() || identifier == "." || identifier == "..") refuseIdentifier(identifier);
  return percentEncode(identifier, isUnreserved);
}

// Any non-empty text is allowed, since encodeQueryComponent escapes everything it needs to.
void requireQueryIdentifier(std::string_view identifier) {
  if (identifier.empty()) refuseIdentifier(identifier);
}

std::string encodePath(std::string_view path) {
  std::string out;
  out.reserve(path.size());
  for (std::size_t i = 0; i < path.size(); ++i) {
    const auto c = static_cast<unsigned char>(path[i]);
    // An escape already made passes as it is; a "%" that begins none is a character like any other.
    if (isPathChar(c) || isEscapeAt(path, i)) {
      out += static_cast<char>(c);
    } else {
      appendEscaped(out, c);
    }
  }
  return out;
}

// A "+" becomes "%2B" and a space becomes "%20", so a server that reads "+" as a space reads the
// value unchanged.
std::string encodeQueryComponent(std::string_view text) { return percentEncode(text, isUnreserved); }

std::optional<URLParts> parseURL(std::string_view url) {
  URLHandle handle = parsed(url);
  if (!handle) return std::nullopt;
  return partsOf(handle.get());
}

// Checks for a letter-led scheme followed by text made only of URI characters and complete
// escapes. "urn:isbn:123" passes, while "1a:b", "a:b c" and "a:%zz" fail.
bool isURIText(std::string_view text) {
  const std::size_t colon = text.find(':');
  if (colon == 0 || colon == std::string_view::npos) return false;
  const std::string_view scheme = text.substr(0, colon);
  const auto isLetter = [](unsigned char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); };
  if (!isLetter(static_cast<unsigned char>(scheme[0]))) return false;
  for (unsigned char c : scheme)
    if (!isLetter(c) && !(c >= '0' && c <= '9') && c != '+' && c != '-' && c != '.') return false;
  const std::string_view rest = text.substr(colon + 1);
  for (std::size_t i = 0; i < rest.size(); ++i) {
    const auto c = static_cast<unsigned char>(rest[i]);
    if (c == '%') {
      // An escape must carry two hex digits; i += 2 then skips them.
      if (i + 2 >= rest.size() || base::hexDigitValue(rest[i + 1]) < 0 || base::hexDigitValue(rest[i + 2]) < 0)
        return false;
      i += 2;
    } else if (!isPathChar(c) && c != '?' && c != '#' && c != '[' && c != ']') {
      return false;
    }
  }
  return true;
}

// Control characters, spaces and non-ASCII bytes are refused before libcurl sees the text.
std::optional<URLParts> parseURLAsWritten(std::string_view url) {
  for (unsigned char c : url)
    if (c <= 0x20 || c >= 0x7F) return std::nullopt;
  // libcurl keeps the host's case, and the path as given when asked to; only the scheme it folds,
  // so that is taken from the text (a URL it accepts starts with "scheme:").
  URLHandle handle = parsed(url, CURLU_NON_SUPPORT_SCHEME | CURLU_PATH_AS_IS);
  if (!handle) return std::nullopt;
  URLParts parts = partsOf(handle.get());
  parts.scheme = url.substr(0, url.find(':'));
  return parts;
}

bool isSameOrigin(std::string_view url, std::string_view other) {
  auto a = parseURL(url), b = parseURL(other);
  // Either URL failing to parse makes the origins differ.
  return a && b && a->scheme == b->scheme && a->host == b->host && a->port == b->port;
}

std::optional<std::string> resolveReference(std::string_view baseURL, std::string_view reference) {
  URLHandle handle = parsed(baseURL);
  if (!handle) return std::nullopt;
  // libcurl resolves "" and "#name" like a relative path, against the base URL's folder; they
  // keep the base URL's path and query and only replace its fragment.
  if (reference.empty() || reference.front() == '#') {
    if (curl_url_set(handle.get(), CURLUPART_FRAGMENT, nullptr, 0) != CURLUE_OK) return std::nullopt;
    auto withoutFragment = part(handle.get(), CURLUPART_URL);
    // A lone "#" leaves the URL without a fragment, just as "" does.
    if (!withoutFragment || reference.size() <= 1) return withoutFragment;
    // Parsed whole, so the fragment is checked like any URL's.
    handle = parsed(*withoutFragment + std::string(reference));
    if (!handle) return std::nullopt;
  } else if (curl_url_set(handle.get(), CURLUPART_URL, std::string(reference).c_str(), 0) != CURLUE_OK) {
    return std::nullopt;
  }
  return part(handle.get(), CURLUPART_URL);
}

std::string percentDecode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    // A "%" that is not followed by two hex digits stays as it is, and "+" is not turned into a
    // space.
    if (text[i] == '%' && i + 2 < text.size()) {
      int hi = base::hexDigitValue(text[i + 1]), lo = base::hexDigitValue(text[i + 2]);
      if (hi >= 0 && lo >= 0) {
        out += static_cast<char>(hi * 16 + lo);
        i += 2;
        continue;
      }
    }
    out += text[i];
  }
  return out;
}

QueryItems queryItems(std::string_view query) {
  QueryItems items;
  forEachQueryItem(query, [&](std::string_view name, std::optional<std::string_view> value) {
    // An item with no "=" is recorded with an empty value, the same as "a=".
    items.push_back({percentDecode(name), percentDecode(value.value_or(""))});
    return false;
  });
  return items;
}

// The outer none means the name is not present; the inner none means the name appears without "=".
// Names are compared after decoding, and the first match is the one returned.
std::optional<std::optional<std::string>> firstQueryItem(std::string_view query, std::string_view name) {
  std::optional<std::optional<std::string>> found;
  forEachQueryItem(query, [&](std::string_view itemName, std::optional<std::string_view> value) {
    if (percentDecode(itemName) != name) return false;
    found.emplace();
    if (value) *found = percentDecode(*value);
    return true;
  });
  return found;
}

std::string joinURL(std::string_view baseURL, std::string_view path, const QueryItems& query) {
  auto base = parseURL(baseURL);
  // The base URL's query and fragment are not used; only its scheme, host, port and path go into
  // the result.
  if (!base || (base->scheme != "http" && base->scheme != "https") || base->host.empty())
    throw InvalidRequestError("The service address \"" + redactedURL(baseURL) + "\" is not an http or https URL.");
  std::string basePath = base->path;
  while (!basePath.empty() && basePath.back() == '/') basePath.pop_back();

  std::string out = base->scheme + "://" + base->host;
  if (base->port) out += ':' + std::to_string(*base->port);
  out += basePath;
  out += encodePath(path);
  if (!query.empty()) {
    out += '?';
    bool first = true;
    for (const auto& item : query) {
      if (!first) out += '&';
      first = false;
      // Every item is written as name=value, with "=" even when the value is empty.
      out += encodeQueryComponent(item.name);
      out += '=';
      out += encodeQueryComponent(item.value);
    }
  }
  return out;
}

std::string redactedURL(std::string_view url) {
  // Without "?" or "#", find_first_of gives npos, and the whole URL is kept.
  auto cut = url.find_first_of("?#");
  return std::string(url.substr(0, cut));
}

bool isLoopbackHost(std::string_view host) {
  if (host == "localhost" || host == "[::1]" || host == "::1") return true;
  return host.starts_with("127.") && host.find_first_not_of("0123456789.") == std::string_view::npos;
}

bool isSafeHeaderValue(std::string_view value) {
  // The length 3 keeps the NUL in the set; a plain literal would end before it.
  return value.find_first_of(std::string_view("\r\n\0", 3)) == std::string_view::npos;
}

void requireSafeHeaderValue(std::string_view name, std::string_view value) {
  if (isSafeHeaderValue(value)) return;
  // A value that holds both a line break and a NUL is reported as holding a line break.
  const bool lineBreak = value.find_first_of("\r\n") != std::string_view::npos;
  throw InvalidRequestError("The value of the header " + std::string(name) + " holds " +
                            (lineBreak ? "a line break" : "a NUL character") + " and cannot be sent.");
}

}  // namespace orvale::api
