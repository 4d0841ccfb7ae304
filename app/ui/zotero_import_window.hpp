#pragma once

#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/label.h>
#include <gtkmm/window.h>

#include <memory>

#include "platform/connections.hpp"
#include "zotero_import/zotero_import_session.hpp"
#include "zotero_import/zotero_import_view.hpp"

namespace orvale::app {

// "Import from Zotero": lays out zoteroImportView() of the session's phase. The window starts a
// run when it opens; closing it stops the run.
class ZoteroImportWindow : public Gtk::Window {
 public:
  explicit ZoteroImportWindow(std::unique_ptr<ZoteroImportSession> session);
  ~ZoteroImportWindow() override;

  ZoteroImportSession& session() { return *session_; }
  // The button on show ("Try again" or "Try files needing attention again"), if any.
  Gtk::Button* actionButton() { return actionButton_; }

 private:
  void render(const ZoteroImportView& view);

  std::unique_ptr<ZoteroImportSession> session_;
  Gtk::Box column_{Gtk::Orientation::VERTICAL, 18};
  Gtk::Label title_, intro_;
  Gtk::Box* content_ = nullptr;
  Gtk::Button* actionButton_ = nullptr;
  bool issuesExpanded_ = true;
  Connections connections_;
};

}  // namespace orvale::app
