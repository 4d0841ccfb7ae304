#pragma once

#include <gtkmm/window.h>

namespace orvale::app {

// Ctrl+W closes the window, as in the desktop's own applications, wherever its focus is.
void closeOnControlW(Gtk::Window& window);

}  // namespace orvale::app
