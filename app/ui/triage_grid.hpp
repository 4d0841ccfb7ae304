#pragma once

#include <giomm/liststore.h>
#include <gtkmm/box.h>
#include <gtkmm/label.h>
#include <gtkmm/listview.h>
#include <gtkmm/overlay.h>
#include <gtkmm/scrolledwindow.h>

#include <functional>
#include <memory>
#include <stop_token>
#include <unordered_set>
#include <vector>

#include "orvale/photos/photo_rotation_service.hpp"
#include "orvale/photos/thumbnails.hpp"
#include "platform/connections.hpp"
#include "triage/library_selection_model.hpp"
#include "triage/triage_cell_services.hpp"
#include "triage/triage_grid_layout.hpp"
#include "triage/triage_grid_sizing.hpp"
#include "ui/asset_cell.hpp"
#include "ui/session_header.hpp"

namespace orvale::app {

class TriageGridRowWidget;

// The grid's scrolling area, which says when it is allocated another width (GTK 4 widgets have
// no signal for a new size).
class TriageGridScroller : public Gtk::ScrolledWindow {
 public:
  std::function<void(int width)> widthChanged;

 protected:
  void size_allocate_vfunc(int width, int height, int baseline) override;

 private:
  int width_ = -1;
};

// The photographs of the "Import media" window: one section per session under its header, the
// cells in as many columns as the thumbnail edge allows. A virtualised list of header rows and
// cell rows (GTK 4.8 lists have no section headers), so only rows near the viewport have
// widgets; the header of the section at the top of the viewport stays pinned above it. Before
// the first fetch it shows nothing, after a fetch with nothing to show the empty state. It
// scrolls by itself: the host places it as it is, not inside another scrolling area.
class TriageGrid : public Gtk::Overlay {
 public:
  // `quit` ends the decodes of rotations in flight. The cells' loads and rotations hold the loader
  // and the service until they end.
  TriageGrid(std::shared_ptr<LibrarySelectionModel> model, std::shared_ptr<photos::ThumbnailLoader> thumbnails,
             std::shared_ptr<photos::PhotoRotationService> rotation, std::stop_token quit = {});
  ~TriageGrid() override;

  const TriageGridLayout& layout() const { return sizing_.layout(); }
  // The width the rows are laid out for: the scrolling area's as last allocated, less the
  // grid's padding.
  double layoutWidth() const { return sizing_.width(); }
  // Brings a row of layout() into view.
  void scrollToRow(std::size_t row);
  Gtk::ScrolledWindow& scroller() { return scroller_; }
  Gtk::Widget& emptyState() { return empty_; }
  const Gtk::Label& emptyHint() const { return emptyHint_; }
  // The pinned header when it shows.
  SessionHeader* pinnedHeader();
  // Rows with widgets bound to them now (the list keeps a window of them around the viewport).
  std::size_t boundRowCount() const { return bound_.size(); }
  // Bound cells near enough to the viewport to load their thumbnails.
  std::size_t loadingCellCount() const;
  std::vector<AssetCell*> boundCells() const;
  std::vector<SessionHeader*> boundHeaders() const;
  AssetCell* boundCell(std::int64_t displayIndex) const;

 private:
  friend class TriageGridRowWidget;
  void rebuild();
  void updateVisibility();
  void widthChanged(int scrollerWidth);
  void edgeChanged();
  // The pinned header and which rows count as near the viewport, read once the rows have their places.
  void scheduleViewportUpdate();
  void updateViewport();
  // Row widgets report here as they are bound and unbound.
  void rowBound(TriageGridRowWidget* row) {
    bound_.insert(row);
    scheduleViewportUpdate();
  }
  void rowUnbound(TriageGridRowWidget* row) { bound_.erase(row); }
  std::shared_ptr<LibrarySelectionModel> model_;
  TriageCellServices services_;
  TriageGridSizing sizing_;
  // Declared before the list, so rows destroyed with it can still report here.
  std::unordered_set<TriageGridRowWidget*> bound_;

  Gtk::Box content_{Gtk::Orientation::VERTICAL};
  Gtk::Box empty_{Gtk::Orientation::VERTICAL, 6};
  Gtk::Label emptyTitle_{"No photographs in this window"}, emptyHint_;
  TriageGridScroller scroller_;
  Glib::RefPtr<Gio::ListStore<Glib::Object>> rows_;
  Gtk::ListView list_;
  SessionHeader pinned_;
  guint viewportTick_ = 0;
  sigc::connection viewportPaint_;
  Connections connections_;
};

}  // namespace orvale::app
