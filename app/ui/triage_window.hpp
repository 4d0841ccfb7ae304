#pragma once

#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/filechoosernative.h>
#include <gtkmm/label.h>
#include <gtkmm/progressbar.h>
#include <gtkmm/scale.h>
#include <gtkmm/scrolledwindow.h>
#include <gtkmm/separator.h>
#include <gtkmm/spinner.h>
#include <gtkmm/stack.h>

#include <memory>

#include "platform/connections.hpp"
#include "triage/triage_window_model.hpp"
#include "ui/time_window_controls.hpp"

namespace orvale::app {

// The content of "Import media": the header, then the page the model's access answer calls for:
// a spinner while the picture folder is asked, the no-access page with "Choose folder…", or the
// working layout (filter bar, grid, repository list, footer). Only shows the model and calls it.
//
// The grid, the repository list and the catalogue menus are separate widgets; the window leaves
// an empty box for each (the *Slot() accessors), which whoever builds the window fills.
class TriageWindow : public Gtk::Box {
 public:
  explicit TriageWindow(std::shared_ptr<TriageWindowModel> model);
  ~TriageWindow() override;

  TriageWindowModel& windowModel() { return *model_; }
  const std::shared_ptr<TriageWindowModel>& sharedWindowModel() const { return model_; }

  // --- slots for the other sections ---
  // Inside the vertically scrolling area between the filter bar and the repository list.
  Gtk::Box& gridSlot() { return gridSlot_; }
  // Between the grid and the footer.
  Gtk::Box& repositoryListSlot() { return repositoryListSlot_; }
  // The end of the filter bar's first row, after "Make session".
  Gtk::Box& assignMenuSlot() { return assignMenuSlot_; }
  // The start of the filter bar's second row (8 px apart): holds the three boxes below, in order.
  Gtk::Box& placeControlsSlot() { return placeControlsSlot_; }
  Gtk::Box& placeMenuSlot() { return placeMenuSlot_; }
  Gtk::Box& locateMenuSlot() { return locateMenuSlot_; }
  Gtk::Box& locatedOnlySlot() { return locatedOnlySlot_; }

  // --- for tests ---
  Gtk::Stack& pages() { return pages_; }
  Gtk::Label& title() { return title_; }
  Gtk::Label& statusLine() { return status_; }
  Gtk::Label& truncationLine() { return truncation_; }
  TimeWindowControls& timeWindow() { return timeWindow_; }
  Gtk::Spinner& loadingSpinner() { return loading_; }
  Gtk::Label& inWindowLabel() { return inWindow_; }
  Gtk::Button& selectAllButton() { return selectAll_; }
  Gtk::Button& deselectButton() { return deselect_; }
  Gtk::Button& makeSessionButton() { return makeSession_; }
  Gtk::Scale& gapSlider() { return gap_.scale; }
  Gtk::Label& gapCaptionLabel() { return gap_.caption; }
  Gtk::Scale& radiusSlider() { return radius_.scale; }
  Gtk::Label& radiusCaptionLabel() { return radius_.caption; }
  Gtk::Scale& sizeSlider() { return size_.scale; }
  Gtk::Label& phaseLabel() { return phase_; }
  Gtk::ProgressBar& progressBar() { return progress_; }
  Gtk::Label& hintLabel() { return hint_; }
  Gtk::Button& importButton() { return import_; }
  Gtk::Button& chooseFolderButton() { return chooseFolder_; }

 private:
  struct Slider {
    Gtk::Box row{Gtk::Orientation::HORIZONTAL, 6};
    Gtk::Label title;
    Gtk::Scale scale;
    Gtk::Label caption;
  };

  void buildHeader();
  void buildPages();
  void buildFilterBar();
  void buildSlider(Slider& slider, const char* title, double lower, double upper, const char* help, bool captioned);
  void buildFooter();
  void observe();
  void watchPhase();
  void chooseFolder();

  void renderHeader();
  void renderPage();
  void renderTimeWindow();
  void renderCounts();
  void renderSliders();
  void renderFooter();

  std::shared_ptr<TriageWindowModel> model_;

  Gtk::Box header_{Gtk::Orientation::VERTICAL, 2};
  Gtk::Label title_, status_, truncation_;
  Gtk::Stack pages_;

  Gtk::Box asking_{Gtk::Orientation::HORIZONTAL, 10};
  Gtk::Spinner askingSpinner_;
  Gtk::Label askingText_;
  Gtk::Box noAccess_{Gtk::Orientation::VERTICAL, 8};
  Gtk::Label noAccessTitle_, noAccessDetail_;
  Gtk::Button chooseFolder_;
  Glib::RefPtr<Gtk::FileChooserNative> folderChooser_;

  Gtk::Box full_{Gtk::Orientation::VERTICAL, 0};
  Gtk::Box filterBar_{Gtk::Orientation::VERTICAL, 8};
  Gtk::Box rowOne_{Gtk::Orientation::HORIZONTAL, 8};
  Gtk::Box rowTwo_{Gtk::Orientation::HORIZONTAL, 14};
  TimeWindowControls timeWindow_;
  Gtk::Spinner loading_;
  Gtk::Label inWindow_;
  Gtk::Button selectAll_{"Select all"}, deselect_{"Deselect"}, makeSession_{"Make session"};
  Gtk::Box assignMenuSlot_;
  Gtk::Box placeControlsSlot_{Gtk::Orientation::HORIZONTAL, 8};
  Gtk::Box placeMenuSlot_, locateMenuSlot_, locatedOnlySlot_;
  Slider gap_, radius_, size_;
  bool renderingSliders_ = false;
  Gtk::ScrolledWindow scroller_;
  Gtk::Box gridSlot_{Gtk::Orientation::VERTICAL, 0};
  Gtk::Box repositoryListSlot_{Gtk::Orientation::VERTICAL, 0};

  Gtk::Box footer_{Gtk::Orientation::HORIZONTAL, 12};
  Gtk::Box phaseBox_{Gtk::Orientation::HORIZONTAL, 8};
  Gtk::ProgressBar progress_;
  Gtk::Label phase_;
  Gtk::Label hint_;
  Gtk::Button import_;

  sigc::connection phaseWatch_;
  Connections connections_;
};

}  // namespace orvale::app
