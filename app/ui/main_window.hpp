#pragma once

#include <gtkmm/applicationwindow.h>
#include <gtkmm/box.h>
#include <gtkmm/headerbar.h>
#include <gtkmm/menubutton.h>
#include <gtkmm/overlay.h>

#include <memory>

#include "ui/web_shell.hpp"

namespace orvale::app {

// The main window: the web shell, with a slot above it for the sign-in overlay and one along
// its bottom edge for the update banner.
class MainWindow : public Gtk::ApplicationWindow {
 public:
  MainWindow(std::shared_ptr<WebShell> webShell, const Glib::RefPtr<Gio::MenuModel>& menu);

  WebShell& webShell() { return *webShell_; }
  // Centred over the web view; shown only while it holds a visible child.
  Gtk::Box& overlaySlot() { return overlaySlot_; }
  // Along the bottom edge, lifted 16 pixels.
  Gtk::Box& bannerSlot() { return bannerSlot_; }

 private:
  std::shared_ptr<WebShell> webShell_;
  Gtk::HeaderBar header_;
  Gtk::MenuButton menuButton_;
  Gtk::Overlay overlay_;
  Gtk::Box overlaySlot_;
  Gtk::Box bannerSlot_;
};

}  // namespace orvale::app
