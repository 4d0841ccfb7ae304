/*
 * Builds the new-repository sheet: a name field, an abbreviation field with a hint, and a locate
 * toggle, all feeding the sheet model. The model decides when Create is enabled and what create
 * and cancel do. Edits reach the model through the fields' change signals. Return in either field,
 * the default button, the cancel button and the cancel closure given to the base window all end in
 * the model's create() or cancel(). The owner's callbacks reach the model only through deferred(),
 * which routes each one through finish(), the base window's step for ending the sheet.
 */
#include "ui/new_repository_sheet.hpp"

namespace orvale::app {

NewRepositorySheet::NewRepositorySheet(Gtk::Window& parent, std::string name, bool canLocate,
                                       NewRepositorySheetModel::Callbacks callbacks)
    : TriageSheetWindow(parent, NewRepositorySheetModel::kTitle, NewRepositorySheetModel::kExplanation, "Create", 420,
                        [this] { model_.cancel(); }),
      model_(std::move(name), canLocate, deferred(std::move(callbacks))) {
  form_.set_row_spacing(12);
  form_.set_column_spacing(10);
  for (auto* label : {&nameLabel_, &abbreviationLabel_}) {
    label->set_halign(Gtk::Align::END);
    label->set_valign(Gtk::Align::BASELINE);
  }
  name_.set_size_request(300, -1);
  name_.set_placeholder_text(NewRepositorySheetModel::kNamePlaceholder);
  // Seeded from the model, so field and model agree before any edit.
  name_.set_text(model_.name().get());
  name_.set_valign(Gtk::Align::BASELINE);
  abbreviation_.set_size_request(300, -1);
  abbreviation_.set_placeholder_text(NewRepositorySheetModel::kAbbreviationPlaceholder);
  hint_.set_text(NewRepositorySheetModel::kAbbreviationHint);
  hint_.add_css_class("caption");
  hint_.add_css_class("dim-label");
  hint_.set_halign(Gtk::Align::START);
  abbreviationColumn_.set_valign(Gtk::Align::BASELINE);
  abbreviationColumn_.append(abbreviation_);
  abbreviationColumn_.append(hint_);
  form_.attach(nameLabel_, 0, 0);
  form_.attach(name_, 1, 0);
  form_.attach(abbreviationLabel_, 0, 1);
  form_.attach(abbreviationColumn_, 1, 1);
  appendItem(form_);

  locate_.set_label(NewRepositorySheetModel::kLocateToggle);
  locate_.set_active(model_.locateFromSelection().get());
  // Locating is offered only when the caller allowed it; the toggle starts from the model's
  // choice.
  locate_.set_sensitive(model_.canLocate());
  locate_.set_tooltip_text(model_.locateTooltip());
  appendItem(locate_);

  // Create is enabled only while the model can create. refresh runs now for the first state and
  // again on each name change; its argument is ignored, so 0 serves for the first call.
  auto refresh = [this](const auto&) { defaultButton().set_sensitive(model_.canCreate()); };
  connections_.add(model_.name().changed().connect(refresh));
  refresh(0);
  name_.signal_changed().connect([this] { model_.setName(name_.get_text()); });
  abbreviation_.signal_changed().connect([this] { model_.setAbbreviation(abbreviation_.get_text()); });
  locate_.signal_toggled().connect([this] { model_.setLocateFromSelection(locate_.get_active()); });
  // Return in either field is the default action: it creates only while the name is not blank.
  name_.signal_activate().connect([this] { model_.create(); });
  abbreviation_.signal_activate().connect([this] { model_.create(); });
  cancelButton().signal_clicked().connect([this] { model_.cancel(); });
  defaultButton().signal_clicked().connect([this] { model_.create(); });
}

// Each wrapper moves the owner's callback into the closure it hands to finish(); an empty owner
// callback is skipped when the closure runs.
NewRepositorySheetModel::Callbacks NewRepositorySheet::deferred(NewRepositorySheetModel::Callbacks callbacks) {
  return {
      .onCancel =
          [this, onCancel = std::move(callbacks.onCancel)] {
            finish([onCancel] {
              if (onCancel) onCancel();
            });
          },
      .onCreate =
          [this, onCreate = std::move(callbacks.onCreate)](const std::string& name, const std::string& abbreviation,
                                                           bool locate) {
            // name and abbreviation are captured by value, so the closure does not depend on the
            // caller's strings once it runs later.
            finish([onCreate, name, abbreviation, locate] {
              if (onCreate) onCreate(name, abbreviation, locate);
            });
          },
  };
}

}  // namespace orvale::app
