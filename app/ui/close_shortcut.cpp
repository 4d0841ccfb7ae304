#include "ui/close_shortcut.hpp"

#include <gtkmm/shortcutcontroller.h>

namespace orvale::app {

void closeOnControlW(Gtk::Window& window) {
  auto controller = Gtk::ShortcutController::create();
  // Taken before any focused widget can keep the keys to itself.
  controller->set_propagation_phase(Gtk::PropagationPhase::CAPTURE);
  controller->add_shortcut(Gtk::Shortcut::create(Gtk::KeyvalTrigger::create(GDK_KEY_w, Gdk::ModifierType::CONTROL_MASK),
                                                 Gtk::NamedAction::create("window.close")));
  window.add_controller(controller);
}

}  // namespace orvale::app
