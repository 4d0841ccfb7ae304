#pragma once

#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/label.h>
#include <gtkmm/revealer.h>

#include <memory>

#include "platform/connections.hpp"
#include "shell/update_reminder.hpp"

namespace orvale::app {

// A capsule along the bottom of the main window while an update waits: which version was
// downloaded, "Install now…" and "Later". Slides up and fades in; nothing shows otherwise.
class UpdateReminderBanner : public Gtk::Revealer {
 public:
  explicit UpdateReminderBanner(std::shared_ptr<UpdateReminderModel> reminder);

  const Gtk::Label& message() const { return message_; }
  Gtk::Button& installButton() { return install_; }
  Gtk::Button& laterButton() { return later_; }

 private:
  void showVersion(const std::optional<std::string>& version);

  std::shared_ptr<UpdateReminderModel> reminder_;
  Gtk::Box row_{Gtk::Orientation::HORIZONTAL, 12};
  Gtk::Label message_;
  Gtk::Button install_{"Install now…"};
  Gtk::Button later_{"Later"};
  Connections connections_;
};

}  // namespace orvale::app
