#pragma once

#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/eventcontrollerkey.h>
#include <gtkmm/image.h>
#include <gtkmm/label.h>
#include <gtkmm/spinner.h>
#include <gtkmm/window.h>

#include <memory>

#include "platform/connections.hpp"
#include "signin/authentication_coordinator.hpp"

namespace orvale::app {

// The full-window sign-in overlay: it explains that signing in happens in the browser, starts
// it from its button and shows the coordinator's progress and failures. It never opens the
// browser by itself. Where there is no browser sign-in (the local demo) it says how the page
// signs in, and its button, Escape and Alt+Left lead back to the page.
class SignInView : public Gtk::Box {
 public:
  explicit SignInView(std::shared_ptr<AuthenticationCoordinator> coordinator);

  // Puts the overlay into the main window's overlay slot, which it then fills while shown, and
  // takes the window's keys before the web view does.
  void placeIn(Gtk::Box& slot, Gtk::Window& window);

  Gtk::Button& primaryButton() { return primary_; }
  Gtk::Button& backButton() { return back_; }
  Gtk::Button& startOverButton() { return startOver_; }
  Gtk::Label& explanationLabel() { return explanation_; }
  Gtk::Label& errorLabel() { return error_; }
  Gtk::Label& footnoteLabel() { return footnote_; }
  Gtk::Spinner& progress() { return progress_; }
  const Glib::RefPtr<Gtk::EventControllerKey>& keys() const { return keys_; }

 private:
  void render();

  std::shared_ptr<AuthenticationCoordinator> coordinator_;
  Gtk::Box* slot_ = nullptr;
  Gtk::Box column_{Gtk::Orientation::VERTICAL, 22};
  Gtk::Image icon_;
  Gtk::Box heading_{Gtk::Orientation::VERTICAL, 8};
  Gtk::Label title_, explanation_;
  Gtk::Button primary_, back_;
  Gtk::Box status_{Gtk::Orientation::VERTICAL, 8};
  Gtk::Label error_;
  Gtk::Spinner progress_;
  Gtk::Button startOver_;
  Gtk::Label footnote_;
  Glib::RefPtr<Gtk::EventControllerKey> keys_;
  Connections connections_;
};

}  // namespace orvale::app
