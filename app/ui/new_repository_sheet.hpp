#pragma once

#include <gtkmm/checkbutton.h>
#include <gtkmm/entry.h>
#include <gtkmm/grid.h>

#include "platform/connections.hpp"
#include "triage/new_repository_sheet_model.hpp"
#include "ui/triage_sheet_window.hpp"

namespace orvale::app {

// "New repository": its name, shelfmark abbreviation and whether to locate it from the selected
// photographs. Modal over `parent`; present() it. The callbacks run after the sheet has hidden
// (see TriageSheetWindow), the window clears its pending name in both.
class NewRepositorySheet : public TriageSheetWindow {
 public:
  NewRepositorySheet(Gtk::Window& parent, std::string name, bool canLocate,
                     NewRepositorySheetModel::Callbacks callbacks);

  NewRepositorySheetModel& model() { return model_; }
  Gtk::Entry& nameEntry() { return name_; }
  Gtk::Entry& abbreviationEntry() { return abbreviation_; }
  Gtk::CheckButton& locateToggle() { return locate_; }

 private:
  NewRepositorySheetModel::Callbacks deferred(NewRepositorySheetModel::Callbacks callbacks);

  NewRepositorySheetModel model_;
  Gtk::Grid form_;
  Gtk::Label nameLabel_{"Name"}, abbreviationLabel_{"Abbreviation"}, hint_;
  Gtk::Box abbreviationColumn_{Gtk::Orientation::VERTICAL, 3};
  Gtk::Entry name_, abbreviation_;
  Gtk::CheckButton locate_;
  Connections connections_;
};

}  // namespace orvale::app
