#include "service_path.hpp"

#include <string>

#include "orvale/api/url.hpp"

namespace orvale::api::detail {

namespace {

bool isDotSegment(std::string_view path) {
  std::size_t start = 0;
  while (start <= path.size()) {
    auto end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    std::string segment = percentDecode(path.substr(start, end - start));
    if (segment == "." || segment == "..") return true;
    start = end + 1;
  }
  return false;
}

// A query name or value decoded and encoded again. A literal "+" is split off first, so it goes
// out as "+" while an escaped one ("%2B") stays escaped.
void appendReencoded(std::string& out, std::string_view text) {
  std::size_t start = 0;
  while (true) {
    auto plus = text.find('+', start);
    out += encodeQueryComponent(percentDecode(text.substr(start, plus - start)));
    if (plus == std::string_view::npos) return;
    out += '+';
    start = plus + 1;
  }
}

// The query as the service wrote it, each item re-encoded; empty items are dropped and an item
// without "=" stays without one.
std::string reencodedQuery(std::string_view query) {
  std::string out;
  std::size_t start = 0;
  while (start <= query.size()) {
    auto amp = query.find('&', start);
    if (amp == std::string_view::npos) amp = query.size();
    std::string_view item = query.substr(start, amp - start);
    start = amp + 1;
    if (item.empty()) continue;
    if (!out.empty()) out += '&';
    auto eq = item.find('=');
    appendReencoded(out, item.substr(0, eq));
    if (eq != std::string_view::npos) {
      out += '=';
      appendReencoded(out, item.substr(eq + 1));
    }
  }
  return out;
}

}  // namespace

HTTPRequest servicePathRequest(const OrvaleClientCore& client, std::string_view method, std::string_view pathAndQuery) {
  // A fragment, which begins at the first "#" wherever it stands, is never sent.
  pathAndQuery = pathAndQuery.substr(0, pathAndQuery.find('#'));
  auto mark = pathAndQuery.find('?');
  std::string_view rawPath = pathAndQuery.substr(0, mark);
  std::string_view rawQuery = mark == std::string_view::npos ? std::string_view() : pathAndQuery.substr(mark + 1);
  // The query is left out of the sentence: it may carry a signature.
  if (rawPath.empty() || isDotSegment(rawPath))
    throw InvalidRequestError("The path \"" + std::string(rawPath) + "\" cannot be used in a request.");

  std::string path = rawPath.starts_with('/') ? std::string(rawPath) : "/" + std::string(rawPath);
  std::string query = reencodedQuery(rawQuery);
  HTTPRequest request = client.request(method, path);
  if (!query.empty()) request.url += "?" + query;
  return request;
}

}  // namespace orvale::api::detail
