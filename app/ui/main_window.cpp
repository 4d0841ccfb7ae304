/*
 * Lays out the main window: a header bar holding the main menu button, and an overlay whose base
 * is the web shell's widget, with a centred slot and a bottom slot above it.
 */
#include "ui/main_window.hpp"

namespace orvale::app {

MainWindow::MainWindow(std::shared_ptr<WebShell> webShell, const Glib::RefPtr<Gio::MenuModel>& menu)
    : webShell_(std::move(webShell)) {
  set_title("Orvale");
  set_default_size(1200, 800);
  // The overlay cannot shrink below 1000 by 700, which keeps the window at least that large.
  overlay_.set_size_request(1000, 700);

  menuButton_.set_icon_name("open-menu-symbolic");
  menuButton_.set_menu_model(menu);
  menuButton_.set_tooltip_text("Main Menu");
  header_.pack_end(menuButton_);
  set_titlebar(header_);

  overlay_.set_child(webShell_->widget());
  overlaySlot_.set_halign(Gtk::Align::CENTER);
  overlaySlot_.set_valign(Gtk::Align::CENTER);
  overlay_.add_overlay(overlaySlot_);
  bannerSlot_.set_halign(Gtk::Align::CENTER);
  bannerSlot_.set_valign(Gtk::Align::END);
  bannerSlot_.set_margin_bottom(16);
  overlay_.add_overlay(bannerSlot_);
  set_child(overlay_);
}

}  // namespace orvale::app
