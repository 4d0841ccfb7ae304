#pragma once

#include <optional>
#include <string>

namespace orvale::app {

class AuthenticationCoordinator;

// What the sign-in overlay reads of its coordinator.
struct SignInOverlayState {
  bool offersBrowserSignIn = true;
  bool isWorking = false;
  bool isAwaitingBrowser = false;
  std::optional<std::string> errorMessage{};

  static SignInOverlayState of(const AuthenticationCoordinator& coordinator);
};

// What the overlay shows below its icon and title. Without a browser sign-in (the local demo) it
// promises nothing of one: it says how the page signs in and leads back to the page.
struct SignInOverlayContent {
  std::string explanation;
  // The button that opens the browser sign-in: its label and whether it can be pressed; none
  // where there is no browser sign-in.
  struct BrowserButton {
    std::string label;
    bool enabled = false;
    bool operator==(const BrowserButton&) const = default;
  };
  std::optional<BrowserButton> browserButton{};
  bool offersBackToPage = false;
  // Shown in red.
  std::optional<std::string> message{};
  bool showsProgress = false;
  bool offersStartOver = false;
  std::optional<std::string> footnote{};

  bool operator==(const SignInOverlayContent&) const = default;
};

SignInOverlayContent signInOverlayContent(const SignInOverlayState& state);

}  // namespace orvale::app
