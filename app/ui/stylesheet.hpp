#pragma once

namespace orvale::app {

// The application's own style rules (the status window, the sign-in overlay, the update banner),
// added once for the default display.
void installStylesheet();

// Adds style rules for the default display, at the application's priority.
void addStyleRules(const char* css);

}  // namespace orvale::app
