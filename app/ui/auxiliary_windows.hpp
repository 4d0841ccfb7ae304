#pragma once

#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/grid.h>
#include <gtkmm/label.h>
#include <gtkmm/window.h>

#include <functional>
#include <memory>
#include <optional>

#include "orvale/photos/photo_rotation_service.hpp"
#include "orvale/photos/thumbnails.hpp"
#include "platform/connections.hpp"
#include "shell/native_bridge.hpp"
#include "shell/shell_status.hpp"
#include "triage/pending_import_inbox.hpp"
#include "triage/photo_services.hpp"
#include "triage/triage_window_model.hpp"

namespace orvale::app {

class TriageGrid;
class TriageWindow;

// "Import media": shows the page's pending media import, taking it out of the bridge when the
// window appears and whenever a new one arrives while it is open. The first request builds the
// triage window; later ones are handed to it. Without a request, the import running (the one
// begun last), else a hint.
class TriageHostWindow : public Gtk::Window {
 public:
  // Called once, for the first request: what the triage window's model works with.
  using Services = std::function<TriageWindowServices()>;

  // The grid's thumbnails and rotations come from `photos` once the library is open.
  TriageHostWindow(NativeBridge& bridge, Services services, std::shared_ptr<PhotoServices> photos,
                   std::shared_ptr<const RunningImports> running);
  const std::optional<shellcore::MediaImportRequest>& request() const { return inbox_->request().get(); }
  // None until a request has arrived.
  TriageWindow* triageWindow() { return triage_; }

 private:
  void render();
  // The grid, the repository list, the menus and the sheets they open.
  void fillSlots();
  void showGrid();
  void openSheet(std::unique_ptr<Gtk::Window> sheet);

  std::shared_ptr<PendingImportInbox> inbox_;
  Services services_;
  std::shared_ptr<PhotoServices> photos_;
  std::shared_ptr<const RunningImports> running_;
  Gtk::Label hint_;
  TriageWindow* triage_ = nullptr;
  TriageGrid* grid_ = nullptr;
  // What the grid works with; a folder chosen later reopens the library with new ones.
  std::shared_ptr<photos::ThumbnailLoader> thumbnails_;
  std::shared_ptr<photos::PhotoRotationService> rotation_;
  std::unique_ptr<Gtk::Window> sheet_;
  Connections connections_;
};

// "Shell status": the web session, the page's token (redacted) and an API check.
class ShellStatusWindow : public Gtk::Window {
 public:
  ShellStatusWindow(std::shared_ptr<ShellStatusModel> model);

  Gtk::Button& checkButton() { return checkButton_; }
  Gtk::Label& apiValue() { return apiValue_; }

 private:
  void render();

  std::shared_ptr<ShellStatusModel> model_;
  Gtk::Box column_{Gtk::Orientation::VERTICAL, 12};
  Gtk::Grid rows_;
  Gtk::Label sessionLabel_{"Web session"}, tokenLabel_{"Access token"}, apiLabel_{"API"};
  Gtk::Label sessionValue_, tokenValue_, apiValue_;
  Gtk::Button checkButton_;
  Gtk::Label hint_;
  Connections connections_;
};

}  // namespace orvale::app
