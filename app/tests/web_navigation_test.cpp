#include <gtest/gtest.h>

#include "shell/web_navigation.hpp"

namespace orvale::app {
namespace {

constexpr const char* kWeb = "https://app.orvale.test";
constexpr const char* kAPI = "https://api.orvale.test";

TEST(WebNavigation, NavigationActions) {
  using C = NavigationChoice;
  struct Case {
    NavigationRequest request;
    NavigationDecision expected;
  };
  const Case cases[] = {
      // The web app's sign-in page becomes a native sign-in, with the decoded "next".
      {{"https://app.orvale.test/signin?next=%2Fitems%3Fq%3Da%2520b%26p%3D2"}, {C::signIn, "/items?q=a%20b&p=2"}},
      {{"https://app.orvale.test/signin"}, {C::signIn, "/"}},
      {{"https://app.orvale.test/signin?next"}, {C::signIn, "/"}},
      {{"https://app.orvale.test/signin?next="}, {C::signIn, "/"}},
      {{"https://app.orvale.test/signin?a=1&next=%2Ffirst&next=%2Fsecond"}, {C::signIn, "/first"}},
      {{"https://app.orvale.test/signin?next=https%3A%2F%2Fevil.test%2F"}, {C::signIn, "https://evil.test/"}},
      // Only the host counts for the sign-in page.
      {{"http://app.orvale.test:8443/signin?next=%2Fx"}, {C::signIn, "/x"}},
      {{"https://app.orvale.test/signin/"}, {}},
      {{"https://app.orvale.test/SignIn"}, {}},
      // A sign-in page on another host loads like any page, unless the user followed a link to it.
      {{"https://other.test/signin", true, false}, {}},
      {{"https://other.test/signin", true, true}, {C::openInBrowser}},
      // Links the user follows off the web app go to the system browser; the API's origin stays.
      {{"https://other.test/page", true, true}, {C::openInBrowser}},
      {{"https://app.orvale.test/page", true, true}, {}},
      {{"https://api.orvale.test/api/files/1", true, true}, {}},
      {{"http://app.orvale.test/page", true, true}, {C::openInBrowser}},
      // Redirects, scripts and frames are allowed.
      {{"https://id.orvale.test/login", true, false}, {}},
      {{"https://maps.test/embed", false, true}, {}},
      // A frame is never signed in natively, whatever it navigates to.
      {{"https://app.orvale.test/signin?next=%2Fx", false, false}, {}},
      {{"https://app.orvale.test/signin?next=%2Fx", false, true}, {}},
      {{"mailto:someone@orvale.test", true, true}, {}},
      {{"about:blank", true, true}, {}},
  };
  for (const auto& c : cases) EXPECT_EQ(decideNavigationAction(c.request, kWeb, kAPI), c.expected) << c.request.url;
}

TEST(WebNavigation, VerdictsWaitForTheMainFrameResponse) {
  const NavigationDecision signIn{NavigationChoice::signIn, "/a"}, browser{NavigationChoice::openInBrowser};
  PendingMainFrameVerdicts pending;
  pending.remember("https://app.orvale.test/signin?next=%2Fa", signIn);
  pending.remember("https://other.test/", browser);
  EXPECT_EQ(pending.takeForMainFrame("https://other.test/"), browser);
  // The main frame loaded one page; what was kept for the others was a frame's.
  EXPECT_EQ(pending.takeForMainFrame("https://app.orvale.test/signin?next=%2Fa"), std::nullopt);

  pending.remember("https://app.orvale.test/signin?next=%2Fa", signIn);
  EXPECT_EQ(pending.takeForMainFrame("https://app.orvale.test/home"), std::nullopt);
  EXPECT_EQ(pending.takeForMainFrame("https://app.orvale.test/signin?next=%2Fa"), std::nullopt);

  for (std::size_t i = 0; i <= PendingMainFrameVerdicts::kCapacity; ++i)
    pending.remember("https://other.test/" + std::to_string(i), browser);
  EXPECT_EQ(pending.takeForMainFrame("https://other.test/0"), std::nullopt) << "the oldest made way";
  for (std::size_t i = 0; i <= PendingMainFrameVerdicts::kCapacity; ++i)
    pending.remember("https://other.test/" + std::to_string(i), browser);
  EXPECT_EQ(pending.takeForMainFrame("https://other.test/1"), browser);
}

TEST(WebNavigation, FailedHandoffOnlyForRedeemOnTheAPIOrigin) {
  EXPECT_EQ(failedHandoffStatus("https://api.orvale.test/api/auth/macos/redeem", 403, kAPI), 403);
  EXPECT_EQ(failedHandoffStatus("https://api.orvale.test/api/auth/macos/redeem?x=1", 500, kAPI), 500);
  EXPECT_EQ(failedHandoffStatus("https://api.orvale.test/api/auth/macos/redeem", 399, kAPI), std::nullopt);
  EXPECT_EQ(failedHandoffStatus("https://api.orvale.test/api/auth/macos/redeem/", 403, kAPI), std::nullopt);
  EXPECT_EQ(failedHandoffStatus("https://other.test/api/auth/macos/redeem", 403, kAPI), std::nullopt);
  EXPECT_EQ(failedHandoffStatus("http://api.orvale.test/api/auth/macos/redeem", 403, kAPI), std::nullopt);
}

TEST(WebNavigation, LoadedSignInPageNeedsTheWholeOrigin) {
  EXPECT_EQ(signInDestinationOfLoadedPage("https://app.orvale.test/signin?next=%2Fa", kWeb), "/a");
  EXPECT_EQ(signInDestinationOfLoadedPage("https://app.orvale.test/signin", kWeb), "/");
  EXPECT_EQ(signInDestinationOfLoadedPage("http://app.orvale.test/signin", kWeb), std::nullopt);
  EXPECT_EQ(signInDestinationOfLoadedPage("https://app.orvale.test:444/signin", kWeb), std::nullopt);
  EXPECT_EQ(signInDestinationOfLoadedPage("https://app.orvale.test:443/signin", kWeb), std::nullopt);
  EXPECT_EQ(signInDestinationOfLoadedPage("https://app.orvale.test/home", kWeb), std::nullopt);
  EXPECT_EQ(signInDestinationOfLoadedPage("", kWeb), std::nullopt);
}

// Leaving the sign-in overlay: a view on the web app's sign-in page (or on none) goes to the web
// app, any other page stays.
TEST(WebNavigation, PageToReturnToFromTheSignIn) {
  const std::string web(kWeb);
  struct Case {
    const char* shown;
    std::optional<std::string> expected;
  };
  const Case cases[] = {
      {"", web},
      {"https://app.orvale.test/signin", web},
      {"https://app.orvale.test/signin?next=%2Flibrary", web},
      {"https://app.orvale.test/", std::nullopt},
      {"https://app.orvale.test/library?signin=1", std::nullopt},
      {"https://app.orvale.test/signin/help", std::nullopt},
      {"https://other.test/signin", std::nullopt},
      {"http://app.orvale.test/signin", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(pageToReturnTo(c.shown, kWeb), c.expected) << c.shown;
}

}  // namespace
}  // namespace orvale::app
