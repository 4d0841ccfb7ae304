/*
 * Shows the model's repositories in a scrolling list capped at kMaxHeight. Each line has a
 * location icon, the title, a location or warning detail, and a "Move here" or "Locate here"
 * button. A change to repositories, sessions or hasFetched rebuilds every line. A selection change
 * only enables or disables the buttons.
 */
#include "ui/triage_repository_list.hpp"

#include <gtkmm/image.h>

#include "triage/triage_grid_texts.hpp"
#include "ui/triage_grid_style.hpp"

namespace orvale::app {

TriageRepositoryList::TriageRepositoryList(std::shared_ptr<LibrarySelectionModel> model) : model_(std::move(model)) {
  installTriageGridStylesheet();
  add_css_class("triage-repositories");
  set_policy(Gtk::PolicyType::NEVER, Gtk::PolicyType::AUTOMATIC);
  set_propagate_natural_height(true);
  set_max_content_height(kMaxHeight);
  set_hexpand(true);
  connections_.add(model_->repositories().changed().connect([this](const auto&) { rebuild(); }));
  connections_.add(model_->sessions().changed().connect([this](const auto&) { rebuild(); }));
  connections_.add(model_->hasFetched().changed().connect([this](const auto&) { rebuild(); }));
  connections_.add(model_->selection().changed().connect([this](const auto&) { updateButtons(); }));
  rebuild();
}

void TriageRepositoryList::rebuild() {
  const auto& repositories = model_->repositories().get();
  // The whole list is hidden while there are no repositories, and it takes its natural height
  // until it reaches kMaxHeight.
  set_visible(!repositories.empty());
  rows_.clear();
  // A new column replaces the old one through set_child, which releases the old managed widgets.
  // rows_ was cleared first, so updateButtons never touches buttons that are gone.
  column_ = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 4);
  column_->set_margin_start(16);
  column_->set_margin_end(16);
  column_->set_margin_top(8);
  column_->set_margin_bottom(8);
  for (const auto& repository : repositories) {
    auto* line = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 6);
    const bool located = repository.isLocated();
    auto* icon = Gtk::make_managed<Gtk::Image>();
    icon->set_from_icon_name(located ? "mark-location-symbolic" : "location-services-disabled-symbolic");
    icon->add_css_class(located ? "triage-secondary" : "triage-warning");
    line->append(*icon);

    Row row;
    row.title = Gtk::make_managed<Gtk::Label>(repository.title);
    row.title->add_css_class("triage-caption");
    row.title->set_ellipsize(Pango::EllipsizeMode::END);
    line->append(*row.title);

    if (located) {
      const auto matched = model_->claimedCount(repository);
      row.detail =
          Gtk::make_managed<Gtk::Label>(repositoryLocationText(*repository.latitude, *repository.longitude, matched));
      row.detail->add_css_class("triage-numeric");
      // A zero count is flagged only after a fetch, because before one, no matches says nothing
      // about the repository.
      row.detail->add_css_class(matched == 0 && model_->hasFetched().get() ? "triage-warning" : "triage-secondary");
    } else {
      row.detail = Gtk::make_managed<Gtk::Label>("no location \u2014 its photographs cannot be matched");
      row.detail->add_css_class("triage-warning");
    }
    row.detail->add_css_class("triage-caption");
    line->append(*row.detail);

    row.action = Gtk::make_managed<Gtk::Button>(located ? "Move here" : "Locate here");
    row.action->add_css_class("triage-small-button");
    // The lambda captures its own copy of the repository, so the button still locates that
    // repository after the model's list changes.
    row.action->signal_clicked().connect([this, repository] { model_->locate(repository); });
    line->append(*row.action);
    column_->append(*line);
    rows_.push_back(row);
  }
  set_child(*column_);
  updateButtons();
}

void TriageRepositoryList::updateButtons() {
  // With no selection there is nothing to locate, so every button is disabled.
  const bool any = !model_->selection().get().empty();
  for (const auto& row : rows_) row.action->set_sensitive(any);
}

}  // namespace orvale::app
