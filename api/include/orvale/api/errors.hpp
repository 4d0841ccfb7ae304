#pragma once

#include <exception>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace orvale::api {

// The client's own error. Every case carries a complete sentence for the user (`what()`).
//
// A reply can be `decoding` for two reasons: it did not decode ("Orvale sent something this
// version can't read."), or it decoded but what it asks the library to build passes one of the
// library's size limits (refusal_log.hpp lists them) and was refused ("Orvale sent a reply too
// large or too deeply nested to show."). `isSizeRefusal()` tells them apart; both keep the case,
// so a caller that handles `decoding` handles both.
class OrvaleAPIError : public std::exception {
 public:
  enum class Case { http, rateLimited, transport, decoding, notSignedIn, unauthorized };

  // The service answered with a status that is neither 2xx, 401 nor 429; detail is the body text.
  static OrvaleAPIError http(int status, std::string detail);
  // The service answered 429; retryAfter is in seconds, at least 1.
  static OrvaleAPIError rateLimited(double retryAfter, std::string detail);
  // The exchange produced no HTTP reply the client can use.
  static OrvaleAPIError transport(std::string message);
  // A reply body did not decode; message names the coding path and the reason.
  static OrvaleAPIError decoding(std::string message);
  // A reply refused for its size or nesting: case decoding, message names the limit passed.
  static OrvaleAPIError sizeRefusal(std::string message);
  static OrvaleAPIError notSignedIn();
  static OrvaleAPIError unauthorized();

  Case kind() const { return kind_; }
  // http: the status. Other cases: 0.
  int status() const { return status_; }
  // rateLimited: the delay in seconds. Other cases: 0.
  double retryAfter() const { return retryAfter_; }
  // http and rateLimited: the body text. transport and decoding: their message.
  const std::string& detail() const { return detail_; }
  // decoding only: whether the reply was refused for its size or nesting rather than for
  // something the library cannot read.
  bool isSizeRefusal() const { return sizeRefusal_; }

  // The user message, always present.
  const std::string& errorDescription() const { return description_; }
  const char* what() const noexcept override { return description_.c_str(); }

  // The case and its values, for diagnostics: http(status: 404, detail: "Not found").
  std::string debugDescription() const;

  // Server errors (500 and above) and transport failures are worth another try.
  bool isTransient() const;

  bool operator==(const OrvaleAPIError& other) const {
    return kind_ == other.kind_ && status_ == other.status_ && retryAfter_ == other.retryAfter_ &&
           detail_ == other.detail_ && sizeRefusal_ == other.sizeRefusal_;
  }

 private:
  OrvaleAPIError(Case kind, int status, double retryAfter, std::string detail, bool sizeRefusal = false);

  Case kind_;
  bool sizeRefusal_ = false;
  int status_ = 0;
  double retryAfter_ = 0;
  std::string detail_;
  std::string description_;
};

// The service's own explanation from an error body ({"detail": "..."} or a list of field
// problems), as one line; none when the body holds no usable explanation.
std::optional<std::string> apiDetailMessage(std::string_view body);

// The delay a 429 asks for: the Retry-After value read as a C-locale decimal number when the
// whole value is one, else 60; never below 1. Non-finite and absurd values count as unreadable.
double retryAfterSeconds(const std::optional<std::string>& headerValue);

// A networking failure: no HTTP exchange happened (or it broke off). The codes keep the
// numbering callers of other platforms know, so retry rules read the same everywhere.
enum class NetworkErrorCode : int {
  unknown = -1,
  cancelled = -999,
  badURL = -1000,
  timedOut = -1001,
  unsupportedURL = -1002,
  cannotFindHost = -1003,
  cannotConnectToHost = -1004,
  networkConnectionLost = -1005,
  dnsLookupFailed = -1006,
  httpTooManyRedirects = -1007,
  resourceUnavailable = -1008,
  notConnectedToInternet = -1009,
  badServerResponse = -1011,
  internationalRoamingOff = -1018,
  fileDoesNotExist = -1100,
  noPermissionsToReadFile = -1102,
  secureConnectionFailed = -1200,
  serverCertificateUntrusted = -1202,
  cannotWriteToFile = -3003,
};

class NetworkError : public std::exception {
 public:
  // technicalDetail is for logs (curl's own description); it never holds a URL's query.
  NetworkError(NetworkErrorCode code, std::string technicalDetail = {});

  NetworkErrorCode code() const { return code_; }
  const std::string& technicalDetail() const { return technicalDetail_; }
  const std::string& userMessage() const { return message_; }
  // The code's name and number with the technical detail, for diagnostics.
  std::string debugDescription() const;
  const char* what() const noexcept override { return message_.c_str(); }

 private:
  NetworkErrorCode code_;
  std::string technicalDetail_;
  std::string message_;
};

// What a transport throws for an exchange that ended without an HTTP status line: NetworkError
// (bad server response) with the technical detail "non-HTTP response". The client reports it as
// each of its paths promises for a reply that is not HTTP.
NetworkError nonHTTPResponseError();
bool isNonHTTPResponse(const NetworkError& error);

// A request body could not be encoded (a non-finite number, text that is not UTF-8).
// Raised before the token is asked for and before anything is sent.
class EncodingError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A value that would change what a request addresses or says (a "." path segment, a header
// value with a line break) was refused before anything was sent.
class InvalidRequestError : public std::invalid_argument {
 public:
  using std::invalid_argument::invalid_argument;
};

}  // namespace orvale::api
