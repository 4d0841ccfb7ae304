#pragma once

#include <string>
#include <string_view>

namespace orvale::app::signin_text {

// The overlay.
inline constexpr std::string_view kTitle = "Sign in to Orvale";
inline constexpr std::string_view kExplanation =
    "Orvale opens your browser so you can use saved passwords, passkeys, or an existing sign-in securely.";
inline constexpr std::string_view kContinueInBrowser = "Continue in browser";
inline constexpr std::string_view kFinishing = "Finishing sign in…";
// While the browser has the sign-in: nothing reports a tab the user closed, so they can go back.
inline constexpr std::string_view kStartOver = "Start over";
inline constexpr std::string_view kFootnote =
    "Your password is entered in the browser and is never sent to the Orvale app.";

// Failures.
inline constexpr std::string_view kCannotCreateRequest = "Orvale could not create the sign-in request.";
inline constexpr std::string_view kCannotOpenBrowser = "Orvale could not open the browser sign-in session.";
inline constexpr std::string_view kInvalidResponse = "Orvale received an invalid sign-in response.";
inline constexpr std::string_view kNoResponse = "Orvale received no response from its sign-in service.";
inline constexpr std::string_view kCannotExchange = "Orvale could not exchange the sign-in response.";
inline constexpr std::string_view kWindowGone = "The Orvale window is no longer available.";
inline constexpr std::string_view kCannotCreateHandoff = "Orvale could not create the session handoff.";
// Started for the local demo, which has no identity server: what the overlay says instead of the
// browser sign-in, and its way back to the page.
inline constexpr std::string_view kNeedsRealDeployment =
    "Signing in through the browser needs a real Orvale deployment: this demo signs in with the “Sign in” "
    "button on its page.";
inline constexpr std::string_view kBackToPage = "Back to the page";

inline std::string handoffFailed(int status) {
  return "Orvale could not finish signing in (HTTP " + std::to_string(status) + "). Please try again.";
}

}  // namespace orvale::app::signin_text
