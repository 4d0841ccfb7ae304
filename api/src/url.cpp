#include "orvale/api/url.hpp"

#include <curl/curl.h>

#include <memory>

#include "orvale/api/errors.hpp"
#include "orvale/base/hex.hpp"

namespace orvale::api {

namespace {

bool isUnreserved(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
         c == '_' || c == '~';
}

bool isPathChar(unsigned char c) {
  if (isUnreserved(c)) return true;
  switch (c) {
    case '/': case '%': case '!': case '$': case '&': case '\'': case '(': case ')':
    case '*': case '+': case ',': case ';': case '=': case ':': case '@':
      return true;
    default:
      return false;
  }
}

template <class Keep>
std::string percentEncode(std::string_view text, Keep keep) {
  std::string out;
  out.reserve(text.size());
  for (unsigned char c : text) {
    if (keep(c)) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      base::appendHex(out, std::span(&c, 1), base::HexCase::upper);
    }
  }
  return out;
}

struct URLHandle {
  void operator()(CURLU* u) const { curl_url_cleanup(u); }
};

std::optional<std::string> part(CURLU* url, CURLUPart which) {
  char* value = nullptr;
  if (curl_url_get(url, which, &value, 0) != CURLUE_OK || !value) return std::nullopt;
  std::string out(value);
  curl_free(value);
  return out;
}

}  // namespace

std::string pathSegment(std::string_view identifier) {
  if (identifier.empty() || identifier == "." || identifier == "..")
    throw InvalidRequestError("The identifier \"" + std::string(identifier) + "\" cannot be used in a request.");
  return percentEncode(identifier, isUnreserved);
}

std::string encodePath(std::string_view path) { return percentEncode(path, isPathChar); }

std::string encodeQueryComponent(std::string_view text) { return percentEncode(text, isUnreserved); }

std::optional<URLParts> parseURL(std::string_view url) {
  std::unique_ptr<CURLU, URLHandle> handle(curl_url());
  if (!handle || curl_url_set(handle.get(), CURLUPART_URL, std::string(url).c_str(), 0) != CURLUE_OK)
    return std::nullopt;
  URLParts parts;
  parts.scheme = part(handle.get(), CURLUPART_SCHEME).value_or("");
  parts.host = part(handle.get(), CURLUPART_HOST).value_or("");
  if (auto port = part(handle.get(), CURLUPART_PORT)) parts.port = std::stoi(*port);
  parts.path = part(handle.get(), CURLUPART_PATH).value_or("");
  parts.query = part(handle.get(), CURLUPART_QUERY).value_or("");
  return parts;
}

std::string joinURL(std::string_view baseURL, std::string_view path, const QueryItems& query) {
  auto base = parseURL(baseURL);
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
      out += encodeQueryComponent(item.name);
      out += '=';
      out += encodeQueryComponent(item.value);
    }
  }
  return out;
}

std::string redactedURL(std::string_view url) {
  auto cut = url.find_first_of("?#");
  return std::string(url.substr(0, cut));
}

bool isLoopbackHost(std::string_view host) {
  if (host == "localhost" || host == "[::1]" || host == "::1") return true;
  return host.starts_with("127.") && host.find_first_not_of("0123456789.") == std::string_view::npos;
}

bool isSafeHeaderValue(std::string_view value) { return value.find_first_of(std::string_view("\r\n\0", 3)) == std::string_view::npos; }

void requireSafeHeaderValue(std::string_view name, std::string_view value) {
  if (!isSafeHeaderValue(value))
    throw InvalidRequestError("The value of the header " + std::string(name) + " holds a line break and cannot be sent.");
}

}  // namespace orvale::api
