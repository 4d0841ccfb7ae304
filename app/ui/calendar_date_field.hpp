#pragma once

#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/calendar.h>
#include <gtkmm/image.h>
#include <gtkmm/label.h>
#include <gtkmm/popover.h>
#include <gtkmm/separator.h>
#include <gtkmm/spinbutton.h>

#include <functional>
#include <string>

#include "orvale/photos/library_asset.hpp"

namespace orvale::app {

// A date and time behind a button: the button shows the date (calendarDateText) and opens a
// popover with a calendar and an hour and minute picker. Every change is reported at once; the
// field shows what the owner sets with show(), not what it reported.
class CalendarDateField : public Gtk::Button {
 public:
  CalendarDateField(const std::string& title, std::function<void(photos::Date)> changed);
  ~CalendarDateField() override;

  void show(photos::Date date);
  const std::string& text() const { return text_; }

  Gtk::Popover& popover() { return popover_; }
  Gtk::Calendar& calendar() { return calendar_; }
  Gtk::SpinButton& hourPicker() { return hour_; }
  Gtk::SpinButton& minutePicker() { return minute_; }

 private:
  // The shown date with the pickers' day, hour and minute (its seconds kept), in local time.
  void report();

  std::function<void(photos::Date)> changed_;
  photos::Date date_{};
  std::string text_;
  bool showing_ = false;
  Gtk::Box face_{Gtk::Orientation::HORIZONTAL, 4};
  Gtk::Image icon_;
  Gtk::Label label_;
  Gtk::Popover popover_;
  Gtk::Box column_{Gtk::Orientation::VERTICAL, 8};
  Gtk::Calendar calendar_;
  Gtk::Separator divider_;
  Gtk::Box timeRow_{Gtk::Orientation::HORIZONTAL, 8};
  Gtk::Label timeTitle_{"Time"};
  Gtk::Box timeSpacer_;
  Gtk::SpinButton hour_, minute_;
};

}  // namespace orvale::app
