/*
 * Builds the "When" menu button, whose popover lists one flat button per preset, and the From and
 * To date fields. Each edit or choice is forwarded to the Actions callbacks. presetButtons_ keeps
 * the buttons in kTimeWindowPresets order, so presetItem finds a preset's button by its index.
 */
#include "ui/time_window_controls.hpp"

#include <gtkmm/image.h>

namespace orvale::app {

TimeWindowControls::TimeWindowControls(Actions actions)
    : actions_(std::move(actions)),
      from_("From", [this](photos::Date date) { actions_.from(date); }),
      to_("To", [this](photos::Date date) { actions_.to(date); }) {
  auto* face = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 4);
  auto* clock = Gtk::make_managed<Gtk::Image>();
  clock->set_from_icon_name("document-open-recent-symbolic");
  face->append(*clock);
  face->append(*Gtk::make_managed<Gtk::Label>("When"));
  presetMenu_.set_child(*face);
  presetMenu_.set_has_frame(false);
  presetMenu_.set_hexpand(false);
  presetMenu_.set_tooltip_text("Photo capture windows");
  for (auto preset : kTimeWindowPresets) {
    auto* item = Gtk::make_managed<Gtk::Button>(title(preset));
    item->set_has_frame(false);
    if (auto* label = dynamic_cast<Gtk::Label*>(item->get_child())) label->set_xalign(0);
    item->signal_clicked().connect([this, preset] {
      // The popover is closed before the preset's action runs.
      presetPopover_.popdown();
      actions_.preset(preset);
    });
    presetItems_.append(*item);
    presetButtons_.push_back(item);
  }
  presetPopover_.set_child(presetItems_);
  presetMenu_.set_popover(presetPopover_);
  dash_.add_css_class("dim-label");
}

void TimeWindowControls::appendTo(Gtk::Box& row) {
  row.append(presetMenu_);
  row.append(from_);
  row.append(dash_);
  row.append(to_);
}

void TimeWindowControls::show(photos::Date from, photos::Date to) {
  from_.show(from);
  to_.show(to);
}

Gtk::Button& TimeWindowControls::presetItem(TimeWindowPreset preset) {
  std::size_t index = 0;
  while (kTimeWindowPresets[index] != preset) ++index;
  return *presetButtons_[index];
}

}  // namespace orvale::app
