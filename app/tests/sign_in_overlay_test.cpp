#include <gtest/gtest.h>

#include "orvale/testing/recording_transport.hpp"
#include "platform/connections.hpp"
#include "shell/shell_status.hpp"
#include "signin/demo_session.hpp"
#include "signin/sign_in_overlay.hpp"
#include "signin/sign_in_texts.hpp"

namespace orvale::app {
namespace {

using shellcore::BridgeValue;
using Content = SignInOverlayContent;

std::string overlayText(std::string_view value) { return std::string(value); }

TEST(SignInOverlay, ShowsOnlyWhatTheSignInOffers) {
  const std::string failure = "Orvale received an invalid sign-in response.";
  const Content::BrowserButton ready{overlayText(signin_text::kContinueInBrowser), true};
  const Content::BrowserButton finishing{overlayText(signin_text::kFinishing), false};
  struct Case {
    const char* name;
    SignInOverlayState state;
    Content expected;
  };
  const Case cases[] = {
      {"asked",
       {},
       {.explanation = overlayText(signin_text::kExplanation),
        .browserButton = ready,
        .footnote = overlayText(signin_text::kFootnote)}},
      {"the browser has the sign-in",
       {.isWorking = true, .isAwaitingBrowser = true},
       {.explanation = overlayText(signin_text::kExplanation),
        .browserButton = finishing,
        .showsProgress = true,
        .offersStartOver = true,
        .footnote = overlayText(signin_text::kFootnote)}},
      {"exchanging the code",
       {.isWorking = true},
       {.explanation = overlayText(signin_text::kExplanation),
        .browserButton = finishing,
        .showsProgress = true,
        .footnote = overlayText(signin_text::kFootnote)}},
      {"failed",
       {.errorMessage = failure},
       {.explanation = overlayText(signin_text::kExplanation),
        .browserButton = ready,
        .message = failure,
        .footnote = overlayText(signin_text::kFootnote)}},
      // The local demo: no browser sign-in to promise, no button or footnote about one, and a way
      // back to the page, whose own button signs in.
      {"the demo, asked",
       {.offersBrowserSignIn = false},
       {.explanation = overlayText(signin_text::kNeedsRealDeployment), .offersBackToPage = true}},
  };
  for (const Case& c : cases) EXPECT_EQ(signInOverlayContent(c.state), c.expected) << c.name;
}

// The status window and the overlay read different state (the bridge's page session, the
// coordinator's overlay): they must never disagree about whether the user is signed in.
TEST(SignInOverlay, TheStatusWindowNeverSaysSignedInWhileTheDemoAsksToSignIn) {
  struct Case {
    const char* name;
    std::optional<std::string> issuer;
    bool signedInWhileAsked;
  };
  const Case cases[] = {
      {"the local demo", std::nullopt, false},
      // A re-authentication through the browser leaves the page signed in throughout.
      {"a real deployment", "https://id.orvale.test/realms/vyk", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    NativeBridge bridge;
    auto coordinator = std::make_shared<AuthenticationCoordinator>(
        "https://app.orvale.test", "https://app.orvale.test", c.issuer,
        AuthenticationCoordinator::Services{nullptr, std::make_shared<orvale::testkit::RecordingTransport>()});
    Connections connections;
    connections.add(endDemoSessionWhenSignInIsAsked(*coordinator, bridge));
    ShellStatusModel status(bridge, [](std::stop_token) { return api::WhoAmI{}; });
    const BridgeValue token = BridgeValue::Dictionary{{"type", "token"}, {"access_token", "abcdefgh-middle-wxyz"}};

    bridge.userContentController(token);
    ASSERT_TRUE(bridge.signedIn().get());
    coordinator->requestSignIn("/library", false);
    ASSERT_TRUE(coordinator->isPresented().get());
    EXPECT_EQ(bridge.signedIn().get(), c.signedInWhileAsked);
    EXPECT_EQ(status.canCheck(), c.signedInWhileAsked);
    EXPECT_EQ(bridge.redactedToken().get().has_value(), c.signedInWhileAsked);
    EXPECT_EQ(bridge.auth()->currentToken().has_value(), c.signedInWhileAsked);

    // Back on the page, its own button signs in again; the demo's overlay asks nothing more.
    coordinator->returnToPage();
    EXPECT_EQ(coordinator->isPresented().get(), c.signedInWhileAsked) << "only the demo's overlay leads back";
    bridge.userContentController(token);
    EXPECT_TRUE(bridge.signedIn().get());
    EXPECT_TRUE(status.canCheck());
  }
}

}  // namespace
}  // namespace orvale::app
