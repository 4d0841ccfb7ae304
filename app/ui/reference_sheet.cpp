/*
 * Builds the "new by reference" sheet from an entry and a preview box, both driven by
 * ReferenceSheetModel. Typing pushes the entry's text into the model. Changes to the model's text,
 * preview or previewing field each call render(), which sets the Create button's sensitivity and
 * refills the preview with a spinner, step rows, the not-recognised text or nothing. Cancel and
 * apply go through the model. The model's callbacks are wrapped by deferred(), so the caller's
 * callbacks run from finish().
 */
#include "ui/reference_sheet.hpp"

#include <gtkmm/image.h>
#include <gtkmm/spinner.h>

namespace orvale::app {

namespace {

// The label is managed, so the box it is appended to owns it.
Gtk::Label* referenceSheetLabel(const std::string& text, std::initializer_list<const char*> classes) {
  auto* label = Gtk::make_managed<Gtk::Label>();
  // Step labels come from the service: plain text, no mnemonic.
  label->set_use_markup(false);
  label->set_use_underline(false);
  label->set_text(text);
  label->set_xalign(0);
  for (const char* c : classes) label->add_css_class(c);
  return label;
}

// A step the plan would create shows an add icon in the accent class, and an existing step shows a
// dimmed check mark. The level caption is added only when it is not empty.
Gtk::Widget* referenceStepRow(const api::ReferencePlanStep& step) {
  auto* row = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 6);
  auto* icon = Gtk::make_managed<Gtk::Image>();
  icon->set_from_icon_name(step.isNew() ? "list-add-symbolic" : "object-select-symbolic");
  icon->add_css_class(step.isNew() ? "reference-step-new" : "dim-label");
  row->append(*icon);
  row->append(*referenceSheetLabel(step.label, {}));
  if (!step.level.empty()) row->append(*referenceSheetLabel(step.level, {"caption", "dim-label"}));
  return row;
}

}  // namespace

// The cancel action handed to the base class and the Cancel button both go through
// model_.cancel(), so both reach the model's onCancel callback.
ReferenceSheet::ReferenceSheet(Gtk::Window& parent, std::string text, ReferenceSheetModel::Plan plan,
                               ReferenceSheetModel::Callbacks callbacks, std::shared_ptr<Timer> timer)
    : TriageSheetWindow(parent, ReferenceSheetModel::kTitle, ReferenceSheetModel::kExplanation, "Create", 440,
                        [this] { model_.cancel(); }),
      model_(std::move(text), std::move(plan), std::move(timer), deferred(std::move(callbacks))) {
  entry_.set_size_request(360, -1);
  entry_.set_halign(Gtk::Align::START);
  entry_.set_placeholder_text(ReferenceSheetModel::kPlaceholder);
  // The entry is filled before its changed handler is connected below, so setting the initial text
  // does not call setText back into the model.
  entry_.set_text(model_.text().get());
  appendItem(entry_);
  // The preview keeps at least 60 pixels of height, even when render leaves it empty.
  preview_.set_size_request(-1, 60);
  preview_.set_valign(Gtk::Align::START);
  appendItem(preview_);

  auto refresh = [this](const auto&) { render(); };
  connections_.add(model_.text().changed().connect(refresh));
  connections_.add(model_.preview().changed().connect(refresh));
  connections_.add(model_.previewing().changed().connect(refresh));
  // A first render, before any change notification, so the button and preview match the model's
  // starting state.
  render();
  entry_.signal_changed().connect([this] { model_.setText(entry_.get_text()); });
  // Return in the field applies only a text with a usable plan.
  entry_.signal_activate().connect([this] { model_.apply(); });
  cancelButton().signal_clicked().connect([this] { model_.cancel(); });
  defaultButton().signal_clicked().connect([this] { model_.apply(); });
}

// Each caller callback is captured by copy into a lambda that hands it to finish(), and a null
// callback is skipped there. The text given to onApply is copied into that closure as well.
ReferenceSheetModel::Callbacks ReferenceSheet::deferred(ReferenceSheetModel::Callbacks callbacks) {
  return {
      .onCancel =
          [this, onCancel = std::move(callbacks.onCancel)] {
            finish([onCancel] {
              if (onCancel) onCancel();
            });
          },
      .onApply =
          [this, onApply = std::move(callbacks.onApply)](const std::string& text) {
            finish([onApply, text] {
              if (onApply) onApply(text);
            });
          },
  };
}

void ReferenceSheet::render() {
  // The preview is emptied and rebuilt on every render, so nothing from an earlier state is left
  // in it.
  defaultButton().set_sensitive(model_.canApply());
  while (auto* child = preview_.get_first_child()) preview_.remove(*child);
  using Area = ReferenceSheetModel::PreviewArea;
  switch (model_.previewArea()) {
    case Area::progress: {
      auto* spinner = Gtk::make_managed<Gtk::Spinner>();
      spinner->set_halign(Gtk::Align::START);
      spinner->start();
      preview_.append(*spinner);
      break;
    }
    case Area::steps:
      // Precondition: preview() holds a plan whenever previewArea() is steps, because it is
      // dereferenced here without a check.
      for (const auto& step : model_.preview().get()->steps) preview_.append(*referenceStepRow(step));
      break;
    case Area::notRecognised:
      preview_.append(*referenceSheetLabel(ReferenceSheetModel::kNotRecognised, {"dim-label"}));
      break;
    case Area::empty: break;
  }
}

}  // namespace orvale::app
