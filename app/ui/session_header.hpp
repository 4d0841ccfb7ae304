#pragma once

#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/label.h>

#include <memory>

#include "triage/library_selection_model.hpp"
#include "triage/repository_sessions.hpp"

namespace orvale::app {

// The header of one session in the triage grid: the repository's title (on a bucket's first
// session, when several buckets show), "Session n — m photographs", the time span, and "Select
// session". Drawn on the window's background, so a pinned header hides the cells under it.
class SessionHeader : public Gtk::Box {
 public:
  explicit SessionHeader(LibrarySelectionModel& model);

  void show(const DisplaySection& section, bool showsRepositoryTitle);

  const DisplaySection& section() const { return section_; }
  const Gtk::Label& title() const { return title_; }
  const Gtk::Label& label() const { return label_; }
  const Gtk::Label& span() const { return span_; }
  Gtk::Button& selectButton() { return select_; }

 private:
  LibrarySelectionModel& model_;
  DisplaySection section_;
  Gtk::Box lines_{Gtk::Orientation::VERTICAL, 1};
  Gtk::Box titleLine_{Gtk::Orientation::HORIZONTAL, 6};
  Gtk::Label title_, label_, span_;
  Gtk::Button select_{"Select session"};
};

}  // namespace orvale::app
