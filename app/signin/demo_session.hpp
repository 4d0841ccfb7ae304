#pragma once

#include <sigc++/connection.h>

#include "shell/native_bridge.hpp"
#include "signin/authentication_coordinator.hpp"

namespace orvale::app {

// The local demo has no sign-in of its own: its page signs in with its "Sign in" button, which
// hands the page's token over. So when the web app asks for a sign-in there (its sign-in page, a
// sign-out that leads to it), the session the native side holds ends, as the page's own sign-out
// ends it: no window says "signed in" while the overlay asks the user to sign in. The page's
// button signs in again, which also hides the overlay. Where the browser signs in, nothing changes:
// a re-authentication leaves the page signed in throughout.
sigc::connection endDemoSessionWhenSignInIsAsked(const AuthenticationCoordinator& coordinator, NativeBridge& bridge);

}  // namespace orvale::app
