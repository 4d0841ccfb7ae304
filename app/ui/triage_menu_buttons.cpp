/*
 * Builds the triage menu buttons over the shared LibrarySelectionModel. Each TriageMenuButton
 * registers one string-targeted action per menu operation in its own action group. rebuild turns
 * the model's current MenuDescription into a Gio menu whose items name those actions, and each
 * subclass chooses which model fields trigger a rebuild. Choosing an item passes the action name
 * and its target string to chooseMenuEntry. LocatedOnlyToggle mirrors hidesUnmatched in both
 * directions, and PlaceControls lays out the place button, the locate button and the toggle in a
 * row.
 */
#include "ui/triage_menu_buttons.hpp"

#include <giomm/simpleaction.h>

#include "ui/triage_menu_model.hpp"

namespace orvale::app {

TriageMenuButton::TriageMenuButton(LibrarySelectionModel& model, TriageSheetRequests sheets, Describe describe,
                                   const char* iconName, const std::string& text)
    : model_(model), sheets_(std::move(sheets)), describe_(std::move(describe)) {
  set_has_frame(false);
  set_always_show_arrow(true);
  set_halign(Gtk::Align::START);
  icon_.set_from_icon_name(iconName);
  // Outside text (a repository's title): never markup, no mnemonic.
  text_.set_use_markup(false);
  text_.set_use_underline(false);
  text_.set_text(text);
  content_.append(icon_);
  content_.append(text_);
  set_child(content_);

  // The group is inserted on the button itself under kTriageMenuActions, so the items'
  // "triage-menu.<action>" names resolve here and not in a window-wide group.
  actions_ = Gio::SimpleActionGroup::create();
  for (const char* name : {TriageMenuAction::assign, TriageMenuAction::addToLibrary, TriageMenuAction::fileElsewhere,
                           TriageMenuAction::newByReference, TriageMenuAction::place, TriageMenuAction::locate,
                           TriageMenuAction::newRepository}) {
    auto action = Gio::SimpleAction::create(name, Glib::VARIANT_TYPE_STRING);
    action->signal_activate().connect([this, name = std::string(name)](const Glib::VariantBase& parameter) {
      const auto target = Glib::VariantBase::cast_dynamic<Glib::Variant<Glib::ustring>>(parameter).get();
      chooseMenuEntry(model_, sheets_, name, target.raw());
    });
    actions_->add_action(action);
  }
  // Items that cannot be chosen point at this action. Because it is disabled, GTK shows them
  // greyed out and they cannot be activated.
  auto unavailable = Gio::SimpleAction::create(kTriageMenuUnavailable, Glib::VARIANT_TYPE_STRING);
  unavailable->set_enabled(false);
  actions_->add_action(unavailable);
  insert_action_group(kTriageMenuActions, actions_);
}

void TriageMenuButton::rebuild() {
  auto description = describe_(model_);
  // When the description has not changed, the menu model is left as it is, so an unrelated field
  // change does not replace an open menu. built_ forces the first build even if the description
  // equals the default one.
  if (built_ && description == description_) return;
  description_ = std::move(description);
  built_ = true;
  set_menu_model(triageMenuModel(description_));
}

AssignMenuButton::AssignMenuButton(LibrarySelectionModel& model, TriageSheetRequests sheets)
    : TriageMenuButton(model, std::move(sheets), assignMenu, "folder-download-symbolic", kAssignMenuLabel) {
  set_tooltip_text(kAssignMenuTooltip);
  // Each field is hooked before the first rebuild, so the menu exists and is kept current from the
  // start.
  rebuildOnChange(model.selection());
  rebuildOnChange(model.displaySections());
  rebuildOnChange(model.repositories());
  rebuildOnChange(model.assignment());
  rebuild();
}

PlaceMenuButton::PlaceMenuButton(LibrarySelectionModel& model)
    : TriageMenuButton(model, {}, placeMenu, "mark-location-symbolic", placeLabel(model)) {
  // The label follows both placeFilter and targets, but only targets rebuild the menu.
  auto relabel = [this](const auto&) { setText(placeLabel(this->model())); };
  connections().add(model.placeFilter().changed().connect(relabel));
  connections().add(model.targets().changed().connect(relabel));
  rebuildOnChange(model.targets());
  rebuild();
}

LocateMenuButton::LocateMenuButton(LibrarySelectionModel& model, TriageSheetRequests sheets)
    : TriageMenuButton(model, std::move(sheets), locateMenu, "find-location-symbolic", kLocateMenuLabel) {
  set_tooltip_text(kLocateMenuTooltip);
  rebuildOnChange(model.selection());
  rebuildOnChange(model.repositories());
  rebuild();
}

LocatedOnlyToggle::LocatedOnlyToggle(LibrarySelectionModel& model) : model_(model) {
  set_label(kLocatedOnlyLabel);
  add_css_class("caption");
  set_active(model.hidesUnmatched().get());
  set_visible(model.hasLocatedTargets().get());
  signal_toggled().connect([this] {
    // Every write rebuilds the grid's display cache: write only a change.
    if (get_active() != model_.hidesUnmatched().get()) model_.setHidesUnmatched(get_active());
  });
  // Setting the check from the model fires signal_toggled again; the equality test above turns
  // that echo into a no-op instead of a second write.
  connections_.add(model.hidesUnmatched().changed().connect([this](bool hides) { set_active(hides); }));
  connections_.add(model.hasLocatedTargets().changed().connect([this](bool located) { set_visible(located); }));
}

PlaceControls::PlaceControls(LibrarySelectionModel& model, TriageSheetRequests sheets)
    : Gtk::Box(Gtk::Orientation::HORIZONTAL, 8), place_(model), locate_(model, std::move(sheets)), locatedOnly_(model) {
  append(place_);
  append(locate_);
  append(locatedOnly_);
}

}  // namespace orvale::app
