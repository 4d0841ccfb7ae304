#pragma once

#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/label.h>
#include <gtkmm/menubutton.h>
#include <gtkmm/popover.h>

#include <functional>
#include <vector>

#include "triage/time_window_preset.hpp"
#include "ui/calendar_date_field.hpp"

namespace orvale::app {

// The start of the filter bar: the "When" menu of preset windows, From, "–" and To. Knows
// nothing of the model: it reports edited dates and chosen presets.
class TimeWindowControls {
 public:
  struct Actions {
    std::function<void(photos::Date)> from;
    std::function<void(photos::Date)> to;
    std::function<void(TimeWindowPreset)> preset;
  };

  explicit TimeWindowControls(Actions actions);

  // Its four widgets, at the end of the host's row.
  void appendTo(Gtk::Box& row);
  void show(photos::Date from, photos::Date to);

  Gtk::MenuButton& presetMenu() { return presetMenu_; }
  // The menu's entry for the preset, in menu order.
  Gtk::Button& presetItem(TimeWindowPreset preset);
  CalendarDateField& fromField() { return from_; }
  CalendarDateField& toField() { return to_; }

 private:
  Actions actions_;
  Gtk::MenuButton presetMenu_;
  Gtk::Popover presetPopover_;
  Gtk::Box presetItems_{Gtk::Orientation::VERTICAL, 0};
  std::vector<Gtk::Button*> presetButtons_;
  CalendarDateField from_;
  Gtk::Label dash_{"–"};
  CalendarDateField to_;
};

}  // namespace orvale::app
