/*
 * Implements a fixed-size square widget that draws a texture scaled to cover it. setEdge and
 * setTexture ignore unchanged values, then queue a resize or a redraw. Measuring always answers
 * the edge, and the snapshot centres the scaled texture and clips it.
 */
#include "ui/thumbnail_view.hpp"

#include <gtk/gtk.h>
#include <gtkmm/snapshot.h>

#include <algorithm>

namespace orvale::app {

ThumbnailView::ThumbnailView() : Glib::ObjectBase("OrvaleThumbnailView") {}

void ThumbnailView::setEdge(int edge) {
  // Edges below 1 are raised to 1, so the widget never asks for a size of zero or less.
  edge = std::max(1, edge);
  if (edge == edge_) return;
  edge_ = edge;
  queue_resize();
}

void ThumbnailView::setTexture(const Glib::RefPtr<Gdk::Texture>& texture) {
  if (texture == texture_) return;
  texture_ = texture;
  queue_draw();
}

Gtk::SizeRequestMode ThumbnailView::get_request_mode_vfunc() const { return Gtk::SizeRequestMode::CONSTANT_SIZE; }

void ThumbnailView::measure_vfunc(Gtk::Orientation, int, int& minimum, int& natural, int& minimumBaseline,
                                  int& naturalBaseline) const {
  minimum = natural = edge_;
  minimumBaseline = naturalBaseline = -1;
}

void ThumbnailView::snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot) {
  const float width = static_cast<float>(get_width()), height = static_cast<float>(get_height());
  if (!texture_ || width <= 0 || height <= 0) return;
  const float textureWidth = static_cast<float>(texture_->get_width());
  const float textureHeight = static_cast<float>(texture_->get_height());
  if (textureWidth <= 0 || textureHeight <= 0) return;
  // The larger ratio covers the box. For example, a 200×100 texture in a 130 box scales by 1.3 to
  // 260×130 and is drawn from x = −65.
  const float scale = std::max(width / textureWidth, height / textureHeight);
  const float drawnWidth = textureWidth * scale, drawnHeight = textureHeight * scale;
  graphene_rect_t bounds = GRAPHENE_RECT_INIT(0, 0, width, height);
  graphene_rect_t drawn =
      GRAPHENE_RECT_INIT((width - drawnWidth) / 2, (height - drawnHeight) / 2, drawnWidth, drawnHeight);
  // Half a pixel of slack counts a rounding overshoot as an exact fit, which is drawn straight
  // into the bounds without a clip.
  const bool crops = drawnWidth > width + 0.5f || drawnHeight > height + 0.5f;
  if (crops) gtk_snapshot_push_clip(snapshot->gobj(), &bounds);
  gtk_snapshot_append_texture(snapshot->gobj(), texture_->gobj(), crops ? &drawn : &bounds);
  if (crops) gtk_snapshot_pop(snapshot->gobj());
}

}  // namespace orvale::app
