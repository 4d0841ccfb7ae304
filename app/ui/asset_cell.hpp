#pragma once

#include <giomm/menu.h>
#include <giomm/simpleactiongroup.h>
#include <gtkmm/box.h>
#include <gtkmm/image.h>
#include <gtkmm/label.h>
#include <gtkmm/overlay.h>
#include <gtkmm/popovermenu.h>

#include <cstdint>
#include <memory>
#include <string>

#include "orvale/photos/library_asset.hpp"
#include "triage/asset_cell_model.hpp"
#include "triage/asset_thumbnail.hpp"
#include "triage/triage_cell_services.hpp"
#include "ui/thumbnail_view.hpp"

namespace orvale::app {

// The modifiers a click's event carried, as the selection reads them.
ClickModifiers clickModifiers(Gdk::ModifierType state);

// The premultiplied RGBA pixels (premultipliedThumbnail) as a texture that keeps them alive,
// without a copy.
Glib::RefPtr<Gdk::Texture> thumbnailTexture(const AssetThumbnail::Image& image);

// One tile of the triage grid: the photograph's thumbnail (or a faint placeholder) edge by edge
// with rounded corners, an accent ring and check badge when selected, a duration badge on
// videos. A click selects through the model with the click's Ctrl and Shift state; the context
// menu starts or merges sessions and turns photographs. The grid recycles cells: bind() stands
// for appearing with new inputs, unbind() for going away.
class AssetCell : public Gtk::Overlay {
 public:
  struct Inputs {
    photos::LibraryAsset asset;
    std::int64_t displayIndex = 0;
    double edge = 130;
    base::UUID refreshToken;
    bool selected = false;
    bool canMerge = false;
  };

  explicit AssetCell(const TriageCellServices& services);
  ~AssetCell() override;

  static std::string clock(double seconds) { return AssetCellModel::clock(seconds); }

  // New inputs; the thumbnail loads only while the cell is near the viewport.
  void bind(const Inputs& inputs);
  void unbind();
  // Near the viewport or not: the grid keeps more cells bound than it shows, and only those
  // about to be seen load their thumbnails.
  void setNearViewport(bool near);
  bool isNearViewport() const { return near_; }
  void setSelected(bool selected);
  // A new edge or refresh token: redraws, and reloads when the load key changed.
  void update(double edge, const base::UUID& refreshToken);

  const Inputs& inputs() const { return inputs_; }
  bool isBound() const { return bound_; }
  // What a click does, with the modifiers it carried.
  void tap(ClickModifiers modifiers);
  // The context menu for the current inputs; its actions are "cell.start-session",
  // "cell.merge-session" and "cell.rotate".
  Glib::RefPtr<Gio::Menu> contextMenu() const;
  bool hasThumbnail() const { return static_cast<bool>(picture_.texture()); }
  Glib::RefPtr<const Gdk::Paintable> thumbnail() const { return picture_.texture(); }
  const Gtk::Label& videoText() const { return videoText_; }
  bool showsVideoBadge() const { return videoBadge_.get_visible(); }
  bool showsCheck() const { return check_.get_visible(); }

 private:
  // A badge 4 px in from a corner, hidden until the inputs call for it; clicks pass through.
  void addBadge(Gtk::Widget& badge, Gtk::Align horizontal, Gtk::Align vertical);
  void showImage(const AssetThumbnail::Image& image);
  void resize(double edge);
  void openMenu(double x, double y);

  const TriageCellServices& services_;
  Inputs inputs_;
  bool bound_ = false;
  bool near_ = false;
  std::shared_ptr<AssetThumbnail> thumbnail_;
  ThumbnailView picture_;
  Gtk::Box ring_;
  Gtk::Image check_;
  Gtk::Box videoBadge_{Gtk::Orientation::HORIZONTAL, 3};
  Gtk::Image videoIcon_;
  Gtk::Label videoText_;
  Glib::RefPtr<Gio::SimpleActionGroup> actions_;
  // Made when a menu first opens: a popover in each of a thousand recycled cells is costly.
  std::unique_ptr<Gtk::PopoverMenu> menu_;
};

}  // namespace orvale::app
