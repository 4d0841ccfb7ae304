/*
 * Builds and sends the two plain HTTP requests of the browser sign-in. The code exchange posts a
 * JSON CodeExchange and reads back a hand-off token. The redeem posts that token and reports the
 * status, cookies and redirect target without following the redirect. Both requests go through
 * sendExpectingHTTP, which turns a reply without a status into a SignInError, and both share one
 * timeout. userDescription turns whatever either request throws into the sentence shown to the
 * user.
 */
#include "signin/handoff_requests.hpp"

#include "orvale/api/errors.hpp"
#include "orvale/api/url.hpp"
#include "signin/sign_in_texts.hpp"
#include "signin/sign_in_urls.hpp"

namespace orvale::app {

namespace {

constexpr double kTimeoutSeconds = 60;

// Transfer failures pass as the transport throws them; a reply without an HTTP status is ours.
api::HTTPReply sendExpectingHTTP(api::HTTPTransport& transport, const api::HTTPRequest& request) {
  api::HTTPReply reply = transport.send(request, {});
  if (reply.response.status == 0) throw SignInError(signin_text::kNoResponse);
  return reply;
}

}  // namespace

void CodeExchange::encode(api::JSONObjectWriter& w) const {
  w.write("code", code);
  w.write("code_verifier", codeVerifier);
  w.write("redirect_uri", redirectURI);
}

HandoffResponse HandoffResponse::decode(const api::JSONObjectReader& r) {
  return {r.required<std::string>("handoff_token")};
}

APIError APIError::decode(const api::JSONObjectReader& r) { return {r.required<std::string>("detail")}; }

std::string userDescription(std::exception_ptr error) {
  try {
    std::rethrow_exception(error);
  } catch (const api::DecodingError& e) {
    // A decoding error is not shown with the decoder's raw text: it is rewrapped as the API's
    // decoding error, and that error's message is shown.
    return api::OrvaleAPIError::decoding(e.what()).what();
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
  }
  // Reached only for thrown values that are not std::exception.
  return std::string(signin_text::kCannotExchange);
}

std::string exchangeCode(api::HTTPTransport& transport, std::string_view apiBaseURL, const CodeExchange& body) {
  auto url = api::resolveReference(apiBaseURL, kExchangePath);
  // A base URL the path cannot be resolved against fails with the same sentence as a refused
  // exchange.
  if (!url) throw SignInError(signin_text::kCannotExchange);
  api::HTTPRequest request{.url = *url,
                           .method = "POST",
                           .headers = {{"Content-Type", "application/json"}, {"X-Orvale-Client", "macos"}},
                           .body = api::encodeJSON(body),
                           .timeout = kTimeoutSeconds};
  api::HTTPReply reply = sendExpectingHTTP(transport, request);
  // Any status outside 200–299 is a failure. When the body decodes as the service's error body,
  // its detail becomes the message; otherwise the generic sentence stays. For example, a 400 reply
  // with {"detail":"Code expired"} throws SignInError("Code expired").
  if (reply.response.status < 200 || reply.response.status > 299) {
    std::string message(signin_text::kCannotExchange);
    try {
      message = api::decodeJSON<APIError>(reply.body).detail;
    } catch (const api::DecodingError&) {
    }
    throw SignInError(message);
  }
  // A 2xx body without handoff_token throws the decoder's error, not a SignInError.
  return api::decodeJSON<HandoffResponse>(reply.body).handoffToken;
}

std::optional<std::string> redeemURL(std::string_view apiBaseURL, std::string_view destination) {
  return api::resolveReference(apiBaseURL,
                               std::string(kRedeemPath) + "?return_to=" + api::encodeQueryComponent(destination));
}

RedeemReply redeemHandoff(api::HTTPTransport& transport, const std::string& url, const std::string& token) {
  api::HTTPRequest request{.url = url,
                           .method = "POST",
                           .headers = {{"X-Orvale-Handoff", token}, {"X-Orvale-Client", "macos"}},
                           .timeout = kTimeoutSeconds,
                           .followRedirects = false};
  api::HTTPReply reply = sendExpectingHTTP(transport, request);
  RedeemReply out{.status = reply.response.status};
  for (const auto& [name, value] : reply.response.headers.fields()) {
    // Every Set-Cookie field is kept, since one reply may set several cookies; the header name is
    // matched ignoring case.
    if (api::equalsIgnoringCase(name, "Set-Cookie")) out.setCookies.push_back(value);
  }
  // A relative Location is resolved against the redeem URL; one that cannot be resolved leaves
  // location empty.
  if (auto location = reply.response.headers.get("Location")) out.location = api::resolveReference(url, *location);
  return out;
}

}  // namespace orvale::app
