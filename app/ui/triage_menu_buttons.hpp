#pragma once

#include <giomm/simpleactiongroup.h>
#include <gtkmm/box.h>
#include <gtkmm/checkbutton.h>
#include <gtkmm/image.h>
#include <gtkmm/label.h>
#include <gtkmm/menubutton.h>

#include <functional>

#include "platform/connections.hpp"
#include "triage/library_selection_model.hpp"
#include "triage/triage_menus.hpp"

namespace orvale::app {

// A borderless menu button whose menu is described from the triage model and rebuilt whenever a
// field it reads changes. Choosing an entry starts the model's operation and returns; entries
// that open a sheet ask the window through `sheets`. The model must outlive the button.
class TriageMenuButton : public Gtk::MenuButton {
 public:
  using Describe = std::function<MenuDescription(const LibrarySelectionModel&)>;

  TriageMenuButton(LibrarySelectionModel& model, TriageSheetRequests sheets, Describe describe, const char* iconName,
                   const std::string& text);

  // What the menu shows now.
  const MenuDescription& description() const { return description_; }

 protected:
  LibrarySelectionModel& model() { return model_; }
  // Rebuilds the menu when `field` changes.
  template <class Field>
  void rebuildOnChange(const Field& field) {
    connections_.add(field.changed().connect([this](const auto&) { rebuild(); }));
  }
  void rebuild();
  void setText(const std::string& text) { text_.set_text(text); }
  Connections& connections() { return connections_; }

 private:
  LibrarySelectionModel& model_;
  TriageSheetRequests sheets_;
  Describe describe_;
  MenuDescription description_;
  bool built_ = false;
  Gtk::Box content_{Gtk::Orientation::HORIZONTAL, 6};
  Gtk::Image icon_;
  Gtk::Label text_;
  Glib::RefPtr<Gio::SimpleActionGroup> actions_;
  Connections connections_;
};

// "File in catalogue": the manuscripts to file the selection under, "New by reference…" and the
// assignment's own entries.
class AssignMenuButton : public TriageMenuButton {
 public:
  AssignMenuButton(LibrarySelectionModel& model, TriageSheetRequests sheets);
};

// The place filter; its button reads placeLabel.
class PlaceMenuButton : public TriageMenuButton {
 public:
  explicit PlaceMenuButton(LibrarySelectionModel& model);
};

// "Locate": stores the selection's average position as a repository's place, or opens the new
// repository sheet.
class LocateMenuButton : public TriageMenuButton {
 public:
  LocateMenuButton(LibrarySelectionModel& model, TriageSheetRequests sheets);
};

// "Located only", bound to the model's hidesUnmatched; shown only while there are located
// repositories.
class LocatedOnlyToggle : public Gtk::CheckButton {
 public:
  explicit LocatedOnlyToggle(LibrarySelectionModel& model);

 private:
  LibrarySelectionModel& model_;
  Connections connections_;
};

// The place menu, the locate menu and the "Located only" toggle, in this order.
class PlaceControls : public Gtk::Box {
 public:
  PlaceControls(LibrarySelectionModel& model, TriageSheetRequests sheets);

  PlaceMenuButton& placeMenu() { return place_; }
  LocateMenuButton& locateMenu() { return locate_; }
  LocatedOnlyToggle& locatedOnly() { return locatedOnly_; }

 private:
  PlaceMenuButton place_;
  LocateMenuButton locate_;
  LocatedOnlyToggle locatedOnly_;
};

}  // namespace orvale::app
