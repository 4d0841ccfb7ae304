/*
 * Builds a modal, fixed-size sheet over a parent window with two ways to end. Esc and the close
 * button go through the close request to `dismiss`. finish() hides the sheet and passes its result
 * on later from the main loop.
 */
#include "ui/triage_sheet_window.hpp"

#include <gdk/gdkkeysyms.h>
#include <glibmm/main.h>
#include <gtkmm/eventcontrollerkey.h>

#include "ui/stylesheet.hpp"

namespace orvale::app {

TriageSheetWindow::TriageSheetWindow(Gtk::Window& parent, const char* title, const char* explanation,
                                     const char* defaultLabel, int minimumWidth, std::function<void()> dismiss) {
  installStylesheet();
  set_title(title);
  set_transient_for(parent);
  set_modal(true);
  set_resizable(false);
  // Closing only hides the sheet, so closing it does not destroy a window its owner still holds.
  set_hide_on_close(true);

  column_.set_margin(20);
  column_.set_size_request(minimumWidth, -1);
  title_.set_text(title);
  title_.add_css_class("heading");
  title_.set_halign(Gtk::Align::START);
  explanation_.set_text(explanation);
  explanation_.add_css_class("dim-label");
  explanation_.set_wrap(true);
  explanation_.set_xalign(0);
  explanation_.set_halign(Gtk::Align::START);
  explanation_.set_max_width_chars(50);
  column_.append(title_);
  column_.append(explanation_);

  default_.set_label(defaultLabel);
  default_.add_css_class("suggested-action");
  cancel_.set_hexpand(true);
  cancel_.set_halign(Gtk::Align::END);
  buttons_.append(cancel_);
  buttons_.append(default_);
  column_.append(buttons_);
  set_child(column_);
  set_default_widget(default_);

  auto keys = Gtk::EventControllerKey::create();
  // Connected before the default handler. Returning true for Esc keeps the key from other
  // handlers, and close() then raises the close request below.
  keys->signal_key_pressed().connect(
      [this](guint keyval, guint, Gdk::ModifierType) {
        if (keyval != GDK_KEY_Escape) return false;
        close();
        return true;
      },
      false);
  add_controller(keys);
  // Returning false lets the close go on, which hides the sheet.
  signal_close_request().connect(
      [dismiss = std::move(dismiss)] {
        dismiss();
        return false;
      },
      false);
}

void TriageSheetWindow::finish(std::function<void()> handOver) {
  // Hiding does not raise the close request, so `dismiss` does not run when the sheet finishes.
  set_visible(false);
  Glib::signal_idle().connect_once([alive = std::weak_ptr<int>(alive_), handOver = std::move(handOver)] {
    if (alive.lock()) handOver();
  });
}

}  // namespace orvale::app
