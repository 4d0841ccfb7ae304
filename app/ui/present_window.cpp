/*
 * Presents the window, then walks its widget tree depth first and collapses the selection of every
 * selectable label to an empty region at the start.
 */
#include "ui/present_window.hpp"

#include <gtkmm/label.h>

namespace orvale::app {

namespace {

void clearLabelSelections(Gtk::Widget& widget) {
  if (auto* label = dynamic_cast<Gtk::Label*>(&widget); label && label->get_selectable()) label->select_region(0, 0);
  for (auto* child = widget.get_first_child(); child; child = child->get_next_sibling()) clearLabelSelections(*child);
}

}  // namespace

void presentWithNothingSelected(Gtk::Window& window) {
  window.present();
  clearLabelSelections(window);
}

}  // namespace orvale::app
