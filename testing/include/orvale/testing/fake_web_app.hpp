#pragma once

#include <string>

#include "orvale/testing/fake_service.hpp"

namespace orvale::testkit {

// A small stand-in for the web app, served by a FakeService: a page that posts each bridge
// message from a button, answers the native refresh hook with a new token and shows what the
// start-up script told it; a /signin page; and /api/me answering for the token it hands out.
// The page itself links to no sign-in page: the local demo has no identity server, so nothing on
// it may lead into the browser sign-in.
struct FakeWebApp {
  // The token the page hands to the native side.
  static constexpr const char* kAccessToken = "demo-access-token-0123456789";
  static constexpr const char* kEmail = "scholar@example.org";
  // The project the page's import buttons name unless told another.
  static constexpr const char* kProject = "demo-project";

  static void install(FakeService& service, const std::string& project = kProject);
  static std::string mainPage(const std::string& project = kProject);
};

}  // namespace orvale::testkit
