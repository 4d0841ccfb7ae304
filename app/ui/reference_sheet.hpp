#pragma once

#include <gtkmm/entry.h>

#include "platform/connections.hpp"
#include "triage/reference_sheet_model.hpp"
#include "ui/triage_sheet_window.hpp"

namespace orvale::app {

// "New by reference": the typed reference and the steps of its previewed plan. Modal over
// `parent`; present() it. The callbacks run after the sheet has hidden (see TriageSheetWindow),
// the window clears its pending draft in both.
class ReferenceSheet : public TriageSheetWindow {
 public:
  ReferenceSheet(Gtk::Window& parent, std::string text, ReferenceSheetModel::Plan plan,
                 ReferenceSheetModel::Callbacks callbacks, std::shared_ptr<Timer> timer = mainLoopTimer());

  ReferenceSheetModel& model() { return model_; }
  Gtk::Entry& referenceEntry() { return entry_; }
  // The preview area: a spinner, the plan's step rows, or the "not recognised" text.
  Gtk::Box& previewArea() { return preview_; }

 private:
  ReferenceSheetModel::Callbacks deferred(ReferenceSheetModel::Callbacks callbacks);
  void render();

  ReferenceSheetModel model_;
  Gtk::Entry entry_;
  Gtk::Box preview_{Gtk::Orientation::VERTICAL, 3};
  Connections connections_;
};

}  // namespace orvale::app
