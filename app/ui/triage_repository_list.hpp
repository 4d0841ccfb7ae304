#pragma once

#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/label.h>
#include <gtkmm/scrolledwindow.h>

#include <memory>
#include <vector>

#include "platform/connections.hpp"
#include "triage/library_selection_model.hpp"

namespace orvale::app {

// The catalogue's repositories below the triage grid: each with its location and the number of
// the window's photographs matched to it, or a warning that it has none, and a button that
// locates it from the selected photographs. Hidden while there are no repositories; a long list
// scrolls inside a bounded height.
class TriageRepositoryList : public Gtk::ScrolledWindow {
 public:
  static constexpr int kMaxHeight = 132;

  explicit TriageRepositoryList(std::shared_ptr<LibrarySelectionModel> model);

  struct Row {
    Gtk::Label* title = nullptr;
    Gtk::Label* detail = nullptr;
    Gtk::Button* action = nullptr;
  };
  const std::vector<Row>& rows() const { return rows_; }

 private:
  void rebuild();
  void updateButtons();

  std::shared_ptr<LibrarySelectionModel> model_;
  Gtk::Box* column_ = nullptr;
  std::vector<Row> rows_;
  Connections connections_;
};

}  // namespace orvale::app
