#pragma once

#include <gtkmm/window.h>

namespace orvale::app {

// Shows a new window with no text selected. A window being shown gives its first focusable
// widget the focus, and a selectable label that takes the focus that way selects all its text,
// which would greet the user with a highlighted value they never chose.
void presentWithNothingSelected(Gtk::Window& window);

}  // namespace orvale::app
