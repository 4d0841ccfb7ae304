/*
 * Lays out one session header: a title line holding the repository title and the session label, a
 * time-span caption under it, and a flat "Select session" button. show() stores a copy of the
 * DisplaySection and updates each label from it. The button reads that stored copy when clicked,
 * so it acts on the section shown last.
 */
#include "ui/session_header.hpp"

#include "triage/triage_grid_texts.hpp"

namespace orvale::app {

SessionHeader::SessionHeader(LibrarySelectionModel& model) : Gtk::Box(Gtk::Orientation::HORIZONTAL, 8), model_(model) {
  add_css_class("triage-session-header");
  set_margin_top(4);
  set_margin_bottom(4);
  set_hexpand(true);

  title_.add_css_class("triage-headline");
  title_.set_ellipsize(Pango::EllipsizeMode::END);
  titleLine_.append(title_);
  titleLine_.append(label_);
  lines_.append(titleLine_);
  span_.add_css_class("triage-caption");
  span_.add_css_class("triage-numeric");
  span_.add_css_class("triage-secondary");
  span_.set_halign(Gtk::Align::START);
  lines_.append(span_);
  lines_.set_valign(Gtk::Align::CENTER);
  append(lines_);

  select_.add_css_class("flat");
  select_.add_css_class("triage-link-button");
  select_.set_valign(Gtk::Align::CENTER);
  select_.signal_clicked().connect([this] {
    // With no repository there is nothing to select, so the click does nothing.
    if (section_.repo) model_.selectCluster(section_.clusterRange, *section_.repo);
  });
  append(select_);
}

void SessionHeader::show(const DisplaySection& section, bool showsRepositoryTitle) {
  section_ = section;
  title_.set_visible(showsRepositoryTitle && section.repo);
  if (section.repo) title_.set_text(section.repo->title);
  // The range's upper bound is exclusive, so a range of 10 to 14 gives a count of 4 photographs.
  const auto count = section.clusterRange.upperBound - section.clusterRange.lowerBound;
  label_.set_text(sessionLabel(section.clusterIndex, count));
  // The classes are swapped so the session label is a subheadline under a repository title and the
  // headline when the title is not shown.
  label_.remove_css_class(showsRepositoryTitle ? "triage-headline" : "triage-subheadline");
  label_.add_css_class(showsRepositoryTitle ? "triage-subheadline" : "triage-headline");

  std::optional<photos::Date> start, end;
  // The span is read only when the range lies inside the asset list. A range of 10 to 14 reads the
  // dates of assets 10 and 13.
  if (section.repo && count > 0 && section.clusterRange.lowerBound >= 0 &&
      section.clusterRange.upperBound <= static_cast<std::int64_t>(section.repo->assets.size())) {
    start = section.repo->assets[static_cast<size_t>(section.clusterRange.lowerBound)].creationDate;
    end = section.repo->assets[static_cast<size_t>(section.clusterRange.upperBound - 1)].creationDate;
  }
  span_.set_visible(start.has_value());
  if (start) span_.set_text(sessionSpan(*start, end));
}

}  // namespace orvale::app
