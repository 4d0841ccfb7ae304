#pragma once

#include <gtkmm/label.h>
#include <gtkmm/listview.h>
#include <gtkmm/slicelistmodel.h>

#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "zotero_import/zotero_import_view.hpp"

namespace orvale::app {

// A wrapping label for texts from outside (file names, titles, the service's sentences), which
// are shown as plain text, never as markup.
Gtk::Label* zoteroPlainLabel(std::initializer_list<const char*> classes = {});

// The files needing attention as a list model that lives as long as the window: each update
// changes only the rows that changed (the model holds their identifiers and makes an item only
// when a view asks for one; the row is looked up when its widget is bound), and every list view
// made over it builds widgets only near what is on screen. GTK builds a list view's row widgets for up to 200 rows at
// once, so views see the list grow a few rows a frame: a long list never costs the main loop one long turn.
class ZoteroIssueList {
 public:
  ZoteroIssueList();
  // A view may outlive the list (its window holds it in a widget destroyed later): the view's
  // handlers that reach back into the list are cut here.
  ~ZoteroIssueList();
  ZoteroIssueList(const ZoteroIssueList&) = delete;
  ZoteroIssueList& operator=(const ZoteroIssueList&) = delete;

  void show(std::vector<ZoteroIssueRow> rows);
  const std::vector<ZoteroIssueRow>& shown() const { return shown_; }

  // A new view of the rows, divided by rules, for the window's current issue panel.
  Gtk::ListView* makeView();

  // Rows added to what views see per frame.
  static constexpr unsigned kRowsPerFrame = 1;
  // How many rows GTK builds widgets for at once; past them the whole list is revealed.
  static constexpr unsigned kWidgetPool = 200;

 private:
  const ZoteroIssueRow* row(const std::string& id) const;
  void revealOnFrames();

  class Identifiers;
  Glib::RefPtr<Identifiers> ids_;
  Glib::RefPtr<Gtk::SliceListModel> revealed_;
  std::vector<ZoteroIssueRow> shown_;
  std::unordered_map<std::string_view, std::size_t> positions_;  // into shown_
  Gtk::ListView* view_ = nullptr;
  bool revealing_ = false;
  guint tick_ = 0;  // of view_, while revealing_
  // The factories' and views' handlers that capture this list.
  std::vector<sigc::connection> handlers_;
};

}  // namespace orvale::app
