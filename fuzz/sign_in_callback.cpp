// The sign-in callback check on arbitrary callback addresses and states: a code comes only from
// the callback address carrying exactly the expected state, a callback built with our own
// encoders is always understood, and a page-chosen destination never leaves the web app.
#include "fuzz_support.hpp"
#include "orvale/api/url.hpp"
#include "signin/sign_in_urls.hpp"

namespace {

constexpr std::string_view kBaseURL = "https://app.example.org:8443/web";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace orvale;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  // "state\nrest": the expected state, then a callback address (or, for a built callback, its code).
  const auto newline = bytes.find('\n');
  const std::string_view state = newline == std::string_view::npos ? std::string_view() : bytes.substr(0, newline);
  const std::string_view rest = newline == std::string_view::npos ? bytes : bytes.substr(newline + 1);

  if (auto code = app::callbackCode(rest, state)) {
    ORVALE_FUZZ_CHECK(!code->empty());
    ORVALE_FUZZ_CHECK(app::callbackState(rest) == std::optional<std::string>(std::string(state)));
    auto parts = api::parseURLAsWritten(rest);
    ORVALE_FUZZ_CHECK(parts && app::isCallbackScheme(parts->scheme) && parts->host == "auth" &&
                      parts->path == "/callback");
  }

  const std::string built = std::string(app::kSignInRedirectURI) + "?state=" + api::encodeQueryComponent(state) +
                            "&code=" + api::encodeQueryComponent(rest);
  const auto code = app::callbackCode(built, state);
  ORVALE_FUZZ_CHECK(rest.empty() ? !code : code == std::optional<std::string>(std::string(rest)));
  ORVALE_FUZZ_CHECK(app::callbackState(built) == std::optional<std::string>(std::string(state)));

  const std::string destination = app::safeDestination(rest, kBaseURL);
  ORVALE_FUZZ_CHECK(api::isSameOrigin(destination, kBaseURL));
  return 0;
}
