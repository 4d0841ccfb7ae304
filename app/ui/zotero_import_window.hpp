#pragma once

#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/expander.h>
#include <gtkmm/image.h>
#include <gtkmm/label.h>
#include <gtkmm/progressbar.h>
#include <gtkmm/window.h>

#include <memory>
#include <optional>

#include "platform/connections.hpp"
#include "ui/zotero_issue_list.hpp"
#include "zotero_import/zotero_import_session.hpp"
#include "zotero_import/zotero_import_view.hpp"

namespace orvale::app {

// "Import from Zotero": lays out zoteroImportView() of the session's phase. The window starts a
// run when it opens; closing it stops the run. The widgets of a layout are made when the layout
// changes; progress only changes their texts and the bar, and the list of issues changes only
// where the issues did.
class ZoteroImportWindow : public Gtk::Window {
 public:
  explicit ZoteroImportWindow(std::unique_ptr<ZoteroImportSession> session);
  ~ZoteroImportWindow() override;

  ZoteroImportSession& session() { return *session_; }
  // The button on show ("Try again" or "Try files needing attention again"), if any.
  Gtk::Button* actionButton() { return actionButton_; }
  // The panel listing the files that need attention, if any.
  Gtk::Expander* issuePanel() { return issuePanel_; }

 private:
  // What decides which widgets a view needs; views of one shape differ only in texts and values.
  struct Shape {
    ZoteroImportView::Layout layout;
    ZoteroImportView::Tone tone;
    bool indeterminate, line, issues, button;
    bool operator==(const Shape&) const = default;
  };
  static Shape shapeOf(const ZoteroImportView& view);

  void render(const ZoteroImportPhase& phase);
  void build(const ZoteroImportView& view);
  void buildIssuePanel(Gtk::Box& into);
  void fill(const ZoteroImportView& view);

  std::unique_ptr<ZoteroImportSession> session_;
  Gtk::Box column_{Gtk::Orientation::VERTICAL, 18};
  Gtk::Label title_, intro_;
  std::optional<Shape> shape_;
  Gtk::Box* content_ = nullptr;
  Gtk::Label* text_ = nullptr;  // progress text, bar title or headline
  Gtk::ProgressBar* bar_ = nullptr;
  Gtk::Label* line_ = nullptr;
  Gtk::Label* countLine_ = nullptr;
  Gtk::Label* note_ = nullptr;
  Gtk::Button* actionButton_ = nullptr;
  Gtk::Expander* issuePanel_ = nullptr;
  ZoteroIssueList issues_;
  std::vector<ZoteroImportIssue> renderedIssues_;
  sigc::connection pulse_;
  bool issuesExpanded_ = true;
  Connections connections_;
};

}  // namespace orvale::app
