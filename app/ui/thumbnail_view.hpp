#pragma once

#include <gdkmm/texture.h>
#include <gtkmm/widget.h>

namespace orvale::app {

// A thumbnail drawn edge by edge, its texture scaled to fill the square (cropped in the middle
// when it is not square). The size is the edge it is given, whatever the texture's own: a
// Gtk::Picture asks for its texture's size and cannot be told otherwise (GtkPicture is a final
// type). A new texture only redraws; nothing is measured or laid out again.
class ThumbnailView : public Gtk::Widget {
 public:
  ThumbnailView();

  void setEdge(int edge);
  int edge() const { return edge_; }
  void setTexture(const Glib::RefPtr<Gdk::Texture>& texture);
  const Glib::RefPtr<Gdk::Texture>& texture() const { return texture_; }

 protected:
  Gtk::SizeRequestMode get_request_mode_vfunc() const override;
  void measure_vfunc(Gtk::Orientation orientation, int forSize, int& minimum, int& natural, int& minimumBaseline,
                     int& naturalBaseline) const override;
  void snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot) override;

 private:
  int edge_ = 130;
  Glib::RefPtr<Gdk::Texture> texture_;
};

}  // namespace orvale::app
