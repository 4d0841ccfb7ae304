/*
 * A grid cell showing one asset's thumbnail with a selection ring, a check badge and a
 * video-duration badge. A recycled cell is rebound to new Inputs, loads its thumbnail only while
 * bound and near the viewport, and drops the picture when it moves far or is unbound. Clicks,
 * modifier keys and the context menu's actions are forwarded to the triage model through the
 * shared cell services.
 */
#include "ui/asset_cell.hpp"

#include <gdk/gdk.h>
#include <gtkmm/gestureclick.h>

#include <algorithm>

namespace orvale::app {

ClickModifiers clickModifiers(Gdk::ModifierType state) {
  // Control and Shift map independently, so both can be set at once, and the model decides what
  // that means.
  return {.toggle = (state & Gdk::ModifierType::CONTROL_MASK) == Gdk::ModifierType::CONTROL_MASK,
          .extend = (state & Gdk::ModifierType::SHIFT_MASK) == Gdk::ModifierType::SHIFT_MASK};
}

Glib::RefPtr<Gdk::Texture> thumbnailTexture(const AssetThumbnail::Image& image) {
  // Rejects a null image, a non-positive size, or pixels that are not exactly width × height × 4
  // bytes. For example, a 2×3 image needs 24 bytes; anything else yields an empty texture, which
  // showImage shows as a placeholder.
  if (!image || image->width <= 0 || image->height <= 0 ||
      image->pixels.size() != static_cast<size_t>(image->width * image->height * 4))
    return {};
  // The bytes hold a reference to the cached image for as long as the texture lives.
  auto* keeper = new AssetThumbnail::Image(image);
  // The pixels are wrapped without copying; the free function deletes the keeper when the last
  // reference to the bytes goes.
  GBytes* bytes = g_bytes_new_with_free_func(
      image->pixels.data(), image->pixels.size(),
      [](gpointer data) { delete static_cast<AssetThumbnail::Image*>(data); }, keeper);
  // Rows are packed, so the stride is width × 4 bytes.
  GdkTexture* texture =
      gdk_memory_texture_new(static_cast<int>(image->width), static_cast<int>(image->height),
                             GDK_MEMORY_R8G8B8A8_PREMULTIPLIED, bytes, static_cast<gsize>(image->width * 4));
  // The texture holds its own reference to the bytes, so dropping ours leaves the texture as their
  // owner.
  g_bytes_unref(bytes);
  return Glib::wrap(texture);
}

AssetCell::AssetCell(const TriageCellServices& services) : services_(services) {
  add_css_class("asset-cell");
  set_overflow(Gtk::Overflow::HIDDEN);
  set_halign(Gtk::Align::CENTER);
  set_valign(Gtk::Align::START);

  picture_.add_css_class("asset-cell-thumbnail");
  picture_.add_css_class("placeholder");
  set_child(picture_);

  ring_.add_css_class("asset-cell-ring");
  // The ring ignores the pointer so clicks reach the cell's gestures underneath.
  ring_.set_can_target(false);
  add_overlay(ring_);

  check_.set_from_icon_name("object-select-symbolic");
  check_.add_css_class("asset-cell-check");
  addBadge(check_, Gtk::Align::END, Gtk::Align::START);

  videoIcon_.set_from_icon_name("camera-video-symbolic");
  videoIcon_.set_pixel_size(10);
  videoBadge_.append(videoIcon_);
  videoBadge_.append(videoText_);
  videoBadge_.add_css_class("asset-cell-video");
  addBadge(videoBadge_, Gtk::Align::START, Gtk::Align::END);

  // The thumbnail's callback captures this, which is why the destructor hides it first.
  thumbnail_ = services_.makeThumbnail([this](const AssetThumbnail::Image& image) { showImage(image); });

  auto click = Gtk::GestureClick::create();
  click->set_button(GDK_BUTTON_PRIMARY);
  // The modifiers are read from the event being handled at press time.
  click->signal_pressed().connect(
      [this, gesture = click.get()](int, double, double) { tap(clickModifiers(gesture->get_current_event_state())); });
  add_controller(click);
  auto secondary = Gtk::GestureClick::create();
  secondary->set_button(GDK_BUTTON_SECONDARY);
  secondary->signal_pressed().connect([this](int, double x, double y) { openMenu(x, y); });
  add_controller(secondary);

  actions_ = Gio::SimpleActionGroup::create();
  // Each action checks bound_: an unbound, recycled cell's inputs_ are stale.
  actions_->add_action("start-session", [this] {
    if (bound_) services_.model().startSessionHere(inputs_.displayIndex);
  });
  actions_->add_action("merge-session", [this] {
    if (bound_) services_.model().mergeSessionHere(inputs_.displayIndex);
  });
  actions_->add_action("rotate", [this] {
    if (bound_ && !inputs_.asset.isVideo) services_.rotate(inputs_.asset.localIdentifier, thumbnail_);
  });
  insert_action_group("cell", actions_);
}

void AssetCell::resize(double edge) {
  // Clamps to at least one pixel; an edge of 0.6 truncates to 0 and becomes 1.
  const int pixels = std::max(1, static_cast<int>(edge));
  picture_.setEdge(pixels);
}

void AssetCell::addBadge(Gtk::Widget& badge, Gtk::Align horizontal, Gtk::Align vertical) {
  badge.set_halign(horizontal);
  badge.set_valign(vertical);
  badge.set_margin(4);
  badge.set_can_target(false);
  // Badges start hidden and never take clicks; bind and setSelected show them.
  badge.set_visible(false);
  add_overlay(badge);
}

AssetCell::~AssetCell() {
  // Stops thumbnail delivery before the cell goes. The popover parented in openMenu must be
  // unparented before its parent is destroyed.
  thumbnail_->hide();
  if (menu_) menu_->unparent();
}

void AssetCell::bind(const Inputs& inputs) {
  // Compared before inputs_ is overwritten; the first bind compares against the default
  // identifier.
  const bool sameAsset = inputs.asset.localIdentifier == inputs_.asset.localIdentifier;
  inputs_ = inputs;
  bound_ = true;
  resize(inputs.edge);
  // A recycled cell shows another photograph: its old picture must not stand in meanwhile.
  if (!sameAsset) showImage(nullptr);
  setSelected(inputs.selected);
  videoBadge_.set_visible(inputs.asset.isVideo);
  if (inputs.asset.isVideo) {
    const auto text = clock(inputs.asset.durationSeconds);
    videoText_.set_text(text);
    const auto label = "Video, " + text;
    gtk_accessible_update_property(GTK_ACCESSIBLE(videoBadge_.gobj()), GTK_ACCESSIBLE_PROPERTY_LABEL, label.c_str(),
                                   -1);
  }
  // Loads only when already near; otherwise setNearViewport loads it when the cell approaches.
  if (near_) thumbnail_->show(inputs.asset.localIdentifier, inputs.edge, inputs.refreshToken);
}

void AssetCell::setNearViewport(bool near) {
  // Repeated calls with the same value do nothing, so the thumbnail is not requested again.
  if (near == near_) return;
  near_ = near;
  if (near && bound_) {
    thumbnail_->show(inputs_.asset.localIdentifier, inputs_.edge, inputs_.refreshToken);
  } else {
    // Also reached when the cell comes near while unbound.
    thumbnail_->hide();
    // Far from the viewport the picture only holds memory; it comes back from the cache.
    showImage(nullptr);
  }
}

void AssetCell::unbind() {
  bound_ = false;
  // Clearing near_ means the next setNearViewport(true) after a rebind passes the equality check
  // and loads.
  near_ = false;
  thumbnail_->hide();
  // Closes a menu whose actions would now be ignored.
  if (menu_) menu_->popdown();
}

void AssetCell::setSelected(bool selected) {
  inputs_.selected = selected;
  if (selected) {
    ring_.add_css_class("selected");
  } else {
    ring_.remove_css_class("selected");
  }
  check_.set_visible(selected);
}

void AssetCell::update(double edge, const base::UUID& refreshToken) {
  inputs_.edge = edge;
  inputs_.refreshToken = refreshToken;
  resize(edge);
  // Edge and token are kept even when unbound or far, so a later show uses the current values.
  if (bound_ && near_) thumbnail_->show(inputs_.asset.localIdentifier, edge, refreshToken);
}

void AssetCell::tap(ClickModifiers modifiers) {
  if (bound_) services_.model().select(inputs_.asset, inputs_.displayIndex, modifiers);
}

Glib::RefPtr<Gio::Menu> AssetCell::contextMenu() const {
  using Action = AssetCellMenuEntry::Action;
  auto menu = Gio::Menu::create();
  auto section = Gio::Menu::create();
  menu->append_section(section);
  for (const auto& entry : AssetCellModel::menu(inputs_.asset.isVideo, inputs_.canMerge)) {
    if (entry.startsSection) {
      section = Gio::Menu::create();
      menu->append_section(section);
    }
    // Any action other than starting or merging a session maps to rotate.
    const char* action = entry.action == Action::startSession   ? "cell.start-session"
                         : entry.action == Action::mergeSession ? "cell.merge-session"
                                                                : "cell.rotate";
    section->append(entry.title, action);
  }
  return menu;
}

void AssetCell::openMenu(double x, double y) {
  if (!bound_) return;
  // The popover is made once and reused; the model is rebuilt on every open, so the video flag and
  // canMerge are current.
  if (!menu_) {
    menu_ = std::make_unique<Gtk::PopoverMenu>();
    menu_->set_parent(*this);
    menu_->set_has_arrow(false);
  }
  menu_->set_menu_model(contextMenu());
  // A 1×1 rectangle at the press point anchors the popover at the pointer.
  menu_->set_pointing_to(Gdk::Rectangle(static_cast<int>(x), static_cast<int>(y), 1, 1));
  menu_->popup();
}

void AssetCell::showImage(const AssetThumbnail::Image& image) {
  auto texture = thumbnailTexture(image);
  picture_.setTexture(texture);
  if (texture) {
    picture_.remove_css_class("placeholder");
  } else {
    picture_.add_css_class("placeholder");
  }
}

}  // namespace orvale::app
