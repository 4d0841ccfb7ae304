/*
 * Builds the client's error values and the sentences shown for them. OrvaleAPIError's factory
 * functions fill a case, HTTP status, retry delay, detail text and size-refusal flag, and the
 * constructor computes the user-facing description once through describe. For http and rateLimited
 * errors, describe prefers a message the service put in the reply's JSON "detail", extracted by
 * apiDetailMessage, over a generic sentence. debugDescription gives a structured form for logs,
 * NetworkError maps each transport code to a fixed sentence, and retryAfterSeconds turns a
 * Retry-After header value into a delay.
 */
#include "orvale/api/errors.hpp"

#include <locale.h>
#include <stdlib.h>
#include <clocale>
#include <cmath>

#include <nlohmann/json.hpp>

#include "orvale/api/json_coding.hpp"

namespace orvale::api {

namespace {

// For http, detail is the reply body, e.g. status 404 with a non-JSON body gives "Orvale refused
// the request (HTTP 404)."
std::string describe(OrvaleAPIError::Case kind, int status, double retryAfter, const std::string& detail,
                     bool sizeRefusal) {
  using C = OrvaleAPIError::Case;
  switch (kind) {
    case C::http:
      if (auto m = apiDetailMessage(detail)) return *m;
      return "Orvale refused the request (HTTP " + std::to_string(status) + ").";
    case C::rateLimited:
      if (auto m = apiDetailMessage(detail)) return *m;
      // The delay is rounded half away from zero, e.g. 2.5 s reads "Try again in 3 s."
      return "Orvale asked to slow down. Try again in " + std::to_string(std::llround(retryAfter)) + " s.";
    case C::transport: return "Orvale can't be reached.";
    case C::decoding:
      // A newer version would refuse the same reply, so the sentence must not send the user
      // looking for an update.
      if (sizeRefusal) return "Orvale sent a reply too large or too deeply nested to show.";
      return "Orvale sent something this version can't read.";
    case C::notSignedIn: return "Sign in to continue.";
    case C::unauthorized: return "Your session has expired. Sign in again.";
  }
  // Reached only for a value outside the enumerators; the description is then empty.
  return {};
}

std::string locText(const nlohmann::json& element) {
  // Strings appear without JSON quotes, e.g. "title" rather than "\"title\"".
  if (element.is_string()) return element.get<std::string>();
  return element.dump();  // integers in decimal; other kinds in their JSON spelling
}

// The first loc element is skipped, so loc ["body","title"] with msg "field required" gives
// "title: field required". A loc of one element leaves the path empty, giving just the message.
std::string itemMessage(const nlohmann::json& item) {
  std::string path;
  if (auto loc = item.find("loc"); loc != item.end() && loc->is_array()) {
    for (std::size_t i = 1; i < loc->size(); ++i) {
      if (i > 1) path += '.';
      path += locText((*loc)[i]);
    }
  }
  // Used when an item has no string "msg".
  std::string msg = "is not acceptable";
  if (auto m = item.find("msg"); m != item.end() && m->is_string()) msg = m->get<std::string>();
  return path.empty() ? msg : path + ": " + msg;
}

std::string networkMessage(NetworkErrorCode code) {
  using N = NetworkErrorCode;
  switch (code) {
    case N::cancelled: return "The request was cancelled.";
    case N::badURL:
    case N::unsupportedURL: return "The address of the request is not usable.";
    case N::timedOut: return "The request timed out.";
    case N::cannotFindHost:
    case N::dnsLookupFailed: return "A server with the specified hostname could not be found.";
    case N::cannotConnectToHost: return "Could not connect to the server.";
    case N::networkConnectionLost: return "The network connection was lost.";
    case N::httpTooManyRedirects: return "The server redirected the request too many times.";
    case N::resourceUnavailable: return "The resource is unavailable.";
    case N::notConnectedToInternet: return "The Internet connection appears to be offline.";
    case N::internationalRoamingOff: return "International roaming is turned off.";
    case N::badServerResponse: return "The server sent a reply that could not be understood.";
    case N::fileDoesNotExist: return "The file to send does not exist.";
    case N::noPermissionsToReadFile: return "The file to send could not be read.";
    case N::secureConnectionFailed: return "A secure connection to the server could not be made.";
    case N::serverCertificateUntrusted: return "The server's certificate is not trusted.";
    case N::cannotWriteToFile: return "The reply could not be stored.";
    // Falls through to the generic sentence after the switch.
    case N::unknown: break;
  }
  return "A network error occurred.";
}

}  // namespace

// description_ reads kind_, status_, retryAfter_, detail_ and sizeRefusal_, so it depends on those
// members being declared before it.
OrvaleAPIError::OrvaleAPIError(Case kind, int status, double retryAfter, std::string detail, bool sizeRefusal)
    : kind_(kind),
      sizeRefusal_(sizeRefusal),
      status_(status),
      retryAfter_(retryAfter),
      detail_(std::move(detail)),
      description_(describe(kind_, status_, retryAfter_, detail_, sizeRefusal_)) {}

OrvaleAPIError OrvaleAPIError::http(int status, std::string detail) {
  return {Case::http, status, 0, std::move(detail)};
}
OrvaleAPIError OrvaleAPIError::rateLimited(double retryAfter, std::string detail) {
  return {Case::rateLimited, 0, retryAfter, std::move(detail)};
}
OrvaleAPIError OrvaleAPIError::transport(std::string message) { return {Case::transport, 0, 0, std::move(message)}; }
OrvaleAPIError OrvaleAPIError::decoding(std::string message) { return {Case::decoding, 0, 0, std::move(message)}; }
// Stays in the decoding case with the flag set, so isTransient is false and describe drops the
// sentence that suggests an update.
OrvaleAPIError OrvaleAPIError::sizeRefusal(std::string message) {
  return {Case::decoding, 0, 0, std::move(message), true};
}
OrvaleAPIError OrvaleAPIError::notSignedIn() { return {Case::notSignedIn, 0, 0, {}}; }
OrvaleAPIError OrvaleAPIError::unauthorized() { return {Case::unauthorized, 0, 0, {}}; }

namespace {
// Escapes only double quotes and backslashes, e.g. a"b becomes "a\"b"; control characters pass
// through unchanged.
std::string quoted(const std::string& text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + '"';
}

const char* codeName(NetworkErrorCode code) {
  using N = NetworkErrorCode;
  switch (code) {
    case N::unknown: return "unknown";
    case N::cancelled: return "cancelled";
    case N::badURL: return "badURL";
    case N::timedOut: return "timedOut";
    case N::unsupportedURL: return "unsupportedURL";
    case N::cannotFindHost: return "cannotFindHost";
    case N::cannotConnectToHost: return "cannotConnectToHost";
    case N::networkConnectionLost: return "networkConnectionLost";
    case N::dnsLookupFailed: return "dnsLookupFailed";
    case N::httpTooManyRedirects: return "httpTooManyRedirects";
    case N::resourceUnavailable: return "resourceUnavailable";
    case N::notConnectedToInternet: return "notConnectedToInternet";
    case N::badServerResponse: return "badServerResponse";
    case N::internationalRoamingOff: return "internationalRoamingOff";
    case N::fileDoesNotExist: return "fileDoesNotExist";
    case N::noPermissionsToReadFile: return "noPermissionsToReadFile";
    case N::secureConnectionFailed: return "secureConnectionFailed";
    case N::serverCertificateUntrusted: return "serverCertificateUntrusted";
    case N::cannotWriteToFile: return "cannotWriteToFile";
  }
  // Reached only for a value outside the enumerators.
  return "unknown";
}
}  // namespace

std::string OrvaleAPIError::debugDescription() const {
  switch (kind_) {
    case Case::http: return "http(status: " + std::to_string(status_) + ", detail: " + quoted(detail_) + ")";
    case Case::rateLimited: {
      // Printed in its JSON number spelling.
      Json seconds = retryAfter_;
      return "rateLimited(retryAfter: " + seconds.dump() + ", detail: " + quoted(detail_) + ")";
    }
    case Case::transport: return "transport(" + quoted(detail_) + ")";
    case Case::decoding: return (sizeRefusal_ ? "decoding(sizeRefusal: " : "decoding(") + quoted(detail_) + ")";
    case Case::notSignedIn: return "notSignedIn";
    case Case::unauthorized: return "unauthorized";
  }
  return {};
}

std::string NetworkError::debugDescription() const {
  // Shows the enumerator name, its numeric value in parentheses, and the technical detail after a
  // colon when there is one.
  std::string out = std::string(codeName(code_)) + " (" + std::to_string(static_cast<int>(code_)) + ")";
  if (!technicalDetail_.empty()) out += ": " + technicalDetail_;
  return out;
}

// A rate limit, a 4xx status, a decoding failure and sign-in problems all count as not transient.
bool OrvaleAPIError::isTransient() const { return (kind_ == Case::http && status_ >= 500) || kind_ == Case::transport; }

// Yields a message only when the body is a JSON object whose "detail" is a non-empty string or a
// non-empty array of objects. In the array form the first two items are joined and the rest
// counted, e.g. four items give "a; b (and 2 more)".
std::optional<std::string> apiDetailMessage(std::string_view body) {
  nlohmann::json root;
  try {
    root = parseJSON(body);
  } catch (const std::exception&) {
    return std::nullopt;
  }
  if (!root.is_object()) return std::nullopt;
  auto detail = root.find("detail");
  if (detail == root.end()) return std::nullopt;
  if (detail->is_string()) {
    auto text = detail->get<std::string>();
    // An empty string gives no message, so describe falls back to its generic sentence.
    if (text.empty()) return std::nullopt;
    return text;
  }
  if (!detail->is_array() || detail->empty()) return std::nullopt;
  // A single element that is not an object rejects the whole array.
  for (const auto& element : *detail)
    if (!element.is_object()) return std::nullopt;

  std::string joined = itemMessage((*detail)[0]);
  if (detail->size() > 1) joined += "; " + itemMessage((*detail)[1]);
  if (detail->size() > 2) joined += " (and " + std::to_string(detail->size() - 2) + " more)";
  return joined;
}

// Absent, empty or unreadable values give 60 s, and the result is never under 1 s. For example
// "120" gives 120, "0.2" gives 1, "-5" gives 1, while " 5", "5s" or an HTTP date give 60.
double retryAfterSeconds(const std::optional<std::string>& headerValue) {
  // More than a year is no delay a service means; treat it like an unreadable value.
  constexpr double kAbsurd = 366.0 * 24 * 3600;
  double seconds = 60;
  if (headerValue && !headerValue->empty()) {
    const std::string& text = *headerValue;
    unsigned char first = static_cast<unsigned char>(text.front());
    bool startsWithSpace = first == ' ' || (first >= '\t' && first <= '\r');
    // Created once and kept, so "." is the decimal point whatever locale the process has set.
    static const locale_t cLocale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    char* end = nullptr;
    double parsed = strtod_l(text.c_str(), &end, cLocale);
    // Rejects trailing text, and also a value with an embedded NUL, where parsing stops before the
    // string's end.
    bool wholeValue = end == text.c_str() + text.size();
    // Leading whitespace is refused explicitly because strtod_l would skip it; infinity, NaN and
    // values over a year are refused too.
    if (!startsWithSpace && first != '\0' && wholeValue && std::isfinite(parsed) && parsed <= kAbsurd) seconds = parsed;
  }
  return std::max(seconds, 1.0);
}

NetworkError::NetworkError(NetworkErrorCode code, std::string technicalDetail)
    : code_(code), technicalDetail_(std::move(technicalDetail)), message_(networkMessage(code)) {}

namespace {
constexpr std::string_view kNonHTTPResponse = "non-HTTP response";
}  // namespace

NetworkError nonHTTPResponseError() {
  // A marker detail on badServerResponse, so isNonHTTPResponse can tell this error from other bad
  // replies.
  return NetworkError(NetworkErrorCode::badServerResponse, std::string(kNonHTTPResponse));
}

bool isNonHTTPResponse(const NetworkError& error) {
  // Both the code and the exact detail must match; a badServerResponse with any other detail does
  // not count.
  return error.code() == NetworkErrorCode::badServerResponse && error.technicalDetail() == kNonHTTPResponse;
}

}  // namespace orvale::api
