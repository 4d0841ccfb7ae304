/*
 * Signs the bridge out each time the overlay is presented without a browser sign-in; the handler
 * holds both objects by reference, so the returned connection must end before they do.
 */
#include "signin/demo_session.hpp"

namespace orvale::app {

sigc::connection endDemoSessionWhenSignInIsAsked(const AuthenticationCoordinator& coordinator, NativeBridge& bridge) {
  return coordinator.isPresented().changed().connect([&coordinator, &bridge](bool presented) {
    if (presented && !coordinator.offersBrowserSignIn()) bridge.signOut();
  });
}

}  // namespace orvale::app
