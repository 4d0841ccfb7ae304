#pragma once

#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/label.h>
#include <gtkmm/window.h>

#include <functional>
#include <memory>

namespace orvale::app {

// A modal sheet over the "Import media" window: a column with a title and an explanation, and a
// row of "Cancel" and the default button at the bottom. Esc and the close button dismiss it as
// "Cancel" does. When the sheet finishes it hides at once and hands its result to the window from
// the main loop, so the window's callback may delete the sheet; a sheet deleted before then hands
// nothing over.
class TriageSheetWindow : public Gtk::Window {
 public:
  Gtk::Button& cancelButton() { return cancel_; }
  Gtk::Button& defaultButton() { return default_; }

 protected:
  // `dismiss` runs when the sheet is closed other than by its buttons.
  TriageSheetWindow(Gtk::Window& parent, const char* title, const char* explanation, const char* defaultLabel,
                    int minimumWidth, std::function<void()> dismiss);

  // Adds a row between the explanation and the buttons.
  void appendItem(Gtk::Widget& item) {
    column_.insert_child_after(item, *lastItem_);
    lastItem_ = &item;
  }
  void finish(std::function<void()> handOver);

 private:
  Gtk::Box column_{Gtk::Orientation::VERTICAL, 12};
  Gtk::Label title_, explanation_;
  Gtk::Box buttons_{Gtk::Orientation::HORIZONTAL, 8};
  Gtk::Button cancel_{"Cancel"}, default_;
  Gtk::Widget* lastItem_ = &explanation_;
  std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};

}  // namespace orvale::app
