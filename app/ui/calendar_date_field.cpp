/*
 * Builds a button whose face shows a date, and a popover under it with a calendar and hour and
 * minute spin buttons. show() sets the stored date, the face text and all three pickers while
 * showing_ is raised, so the pickers' change signals reach report() but are dropped there. A later
 * change by the user runs report(). It joins the calendar's day, the picked hour and minute, and
 * the stored date's seconds in local time, then hands the result to the owner's callback. The face
 * changes only when the owner calls show() again.
 */
#include "ui/calendar_date_field.hpp"

#include <glibmm/datetime.h>
#include <gtkmm/adjustment.h>

#include <chrono>

#include "triage/triage_window_texts.hpp"

namespace orvale::app {

namespace {

// Takes the date as whole seconds since the Unix epoch and builds a local-time DateTime from them;
// duration_cast truncates any fraction of a second.
Glib::DateTime localDateTime(photos::Date date) {
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(date.time_since_epoch()).count();
  return Glib::DateTime::create_now_local(static_cast<gint64>(seconds));
}

// Hours get 0 to 23 and minutes 0 to 59, stepping by 1, or by 5 for a page step; wrapping takes 23
// up to 0 instead of stopping at the end.
void setUpPicker(Gtk::SpinButton& picker, double upper) {
  picker.set_adjustment(Gtk::Adjustment::create(0, 0, upper, 1, 5));
  picker.set_digits(0);
  picker.set_numeric(true);
  picker.set_wrap(true);
  picker.set_width_chars(2);
}

}  // namespace

CalendarDateField::CalendarDateField(const std::string& title, std::function<void(photos::Date)> changed)
    : changed_(std::move(changed)) {
  set_tooltip_text(title);
  icon_.set_from_icon_name("x-office-calendar-symbolic");
  icon_.add_css_class("caption");
  label_.add_css_class("triage-numeric");
  face_.set_valign(Gtk::Align::CENTER);
  face_.append(icon_);
  face_.append(label_);
  set_child(face_);

  timeTitle_.add_css_class("caption");
  timeTitle_.add_css_class("dim-label");
  timeSpacer_.set_hexpand(true);
  setUpPicker(hour_, 23);
  setUpPicker(minute_, 59);
  hour_.set_tooltip_text("Hour");
  minute_.set_tooltip_text("Minute");
  timeRow_.append(timeTitle_);
  timeRow_.append(timeSpacer_);
  timeRow_.append(hour_);
  timeRow_.append(*Gtk::make_managed<Gtk::Label>(":"));
  timeRow_.append(minute_);
  column_.set_margin(12);
  column_.set_halign(Gtk::Align::START);
  column_.append(calendar_);
  column_.append(divider_);
  column_.append(timeRow_);
  popover_.set_child(column_);
  popover_.set_position(Gtk::PositionType::BOTTOM);
  // The popover is parented by hand, so the destructor must unparent it.
  popover_.set_parent(*this);

  // Each picker's signal reports; while show() runs, showing_ mutes all three.
  signal_clicked().connect([this] { popover_.popup(); });
  calendar_.signal_day_selected().connect([this] { report(); });
  hour_.signal_value_changed().connect([this] { report(); });
  minute_.signal_value_changed().connect([this] { report(); });
}

// Undoes the constructor's set_parent, since a widget given a parent that way is not released with
// it.
CalendarDateField::~CalendarDateField() { popover_.unparent(); }

void CalendarDateField::show(photos::Date date) {
  date_ = date;
  text_ = calendarDateText(date);
  label_.set_text(text_);
  // Showing is not choosing: the pickers' signals must not report this date back.
  showing_ = true;
  // Pickers show the date in local time, the same zone report() reads them back in.
  const auto local = localDateTime(date);
  calendar_.select_day(local);
  hour_.set_value(local.get_hour());
  minute_.set_value(local.get_minute());
  showing_ = false;
}

void CalendarDateField::report() {
  if (showing_) return;
  const auto day = calendar_.get_date();
  // The stored date supplies only the seconds. For example, stored 14:05:37, calendar on the 3rd,
  // pickers at 9 and 30: the report is 09:30:37 on the 3rd, local time.
  const auto shown = localDateTime(date_);
  const auto picked =
      Glib::DateTime::create_local(day.get_year(), day.get_month(), day.get_day_of_month(), hour_.get_value_as_int(),
                                   minute_.get_value_as_int(), shown.get_second());
  // An empty DateTime, when GLib refuses the values, reports nothing.
  if (!picked) return;
  // to_unix gives whole seconds, so the reported date never carries a fraction of a second.
  changed_(photos::Date(std::chrono::seconds(picked.to_unix())));
}

}  // namespace orvale::app
