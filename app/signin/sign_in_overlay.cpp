/*
 * Turns the coordinator's observable state into the overlay's content in two steps: a snapshot of
 * four values, then a pure mapping that needs no coordinator.
 */
#include "signin/sign_in_overlay.hpp"

#include "signin/authentication_coordinator.hpp"
#include "signin/sign_in_texts.hpp"

namespace orvale::app {

SignInOverlayState SignInOverlayState::of(const AuthenticationCoordinator& coordinator) {
  return {
      .offersBrowserSignIn = coordinator.offersBrowserSignIn(),
      .isWorking = coordinator.isWorking().get(),
      .isAwaitingBrowser = coordinator.isAwaitingBrowser().get(),
      .errorMessage = coordinator.errorMessage().get(),
  };
}

SignInOverlayContent signInOverlayContent(const SignInOverlayState& state) {
  SignInOverlayContent content;
  content.message = state.errorMessage;
  // An error message takes the place of the progress indicator, so the overlay never shows both.
  content.showsProgress = !state.errorMessage && state.isWorking;
  if (!state.offersBrowserSignIn) {
    content.explanation = signin_text::kNeedsRealDeployment;
    content.offersBackToPage = true;
    return content;
  }
  content.explanation = signin_text::kExplanation;
  content.browserButton = SignInOverlayContent::BrowserButton{
      .label = std::string(state.isWorking ? signin_text::kFinishing : signin_text::kContinueInBrowser),
      .enabled = !state.isWorking,
  };
  content.offersStartOver = state.isAwaitingBrowser;
  content.footnote = signin_text::kFootnote;
  return content;
}

}  // namespace orvale::app
