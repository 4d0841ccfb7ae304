/*
 * Lays out the import window for the session's phase and keeps it current. The constructor builds
 * the fixed title and intro, subscribes to phase changes, renders the current phase and then asks
 * the session to start. Each phase passes through render: the issue rows are replaced only when
 * the issues differ, the widgets are rebuilt by build only when the view's Shape changes, and fill
 * then writes the texts and values. build resets every widget pointer and the pulse timer before
 * making new widgets, so fill only reaches widgets of the current layout.
 */
#include "ui/zotero_import_window.hpp"

#include <gtkmm/scrolledwindow.h>
#include <gtkmm/spinner.h>

#include <glibmm/main.h>

#include "ui/close_shortcut.hpp"
#include "ui/stylesheet.hpp"

namespace orvale::app {

ZoteroImportWindow::ZoteroImportWindow(std::unique_ptr<ZoteroImportSession> session) : session_(std::move(session)) {
  installStylesheet();
  set_title(kZoteroImportTitle);
  set_default_size(600, 480);
  set_resizable(false);
  closeOnControlW(*this);
  column_.set_margin(30);
  column_.set_valign(Gtk::Align::START);
  title_.set_text(kZoteroImportTitle);
  title_.add_css_class("title-2");
  title_.set_halign(Gtk::Align::START);
  intro_.set_text(kZoteroImportIntro);
  intro_.add_css_class("dim-label");
  intro_.set_wrap(true);
  intro_.set_xalign(0);
  intro_.set_halign(Gtk::Align::START);
  column_.append(title_);
  column_.append(intro_);
  set_child(column_);

  // Connected and rendered before requestFromPage, so a phase change that the request causes is
  // heard and the window is never empty.
  connections_.add(session_->phase().changed().connect([this](const ZoteroImportPhase& phase) { render(phase); }));
  render(session_->phase().get());
  session_->requestFromPage();
}

ZoteroImportWindow::~ZoteroImportWindow() {
  // The timer is stopped before the session closes, so nothing pulses the bar while the window is
  // torn down.
  pulse_.disconnect();
  session_->close();
}

ZoteroImportWindow::Shape ZoteroImportWindow::shapeOf(const ZoteroImportView& view) {
  return {view.layout,
          view.tone,
          view.indeterminate,
          view.line.has_value(),
          view.issues.has_value(),
          view.button.has_value()};
}

void ZoteroImportWindow::render(const ZoteroImportPhase& phase) {
  // Progress leaves the issues as they were: they are compared, not turned into rows again.
  if (phase.issues != renderedIssues_) {
    renderedIssues_ = phase.issues;
    issues_.show(zoteroIssueRows(renderedIssues_));
  }
  const auto view = zoteroImportView(phase, ZoteroIssueRows::leftOut);
  // shape_ starts unset, so the first render always builds.
  if (const Shape shape = shapeOf(view); shape != shape_) {
    shape_ = shape;
    build(view);
  }
  fill(view);
}

void ZoteroImportWindow::build(const ZoteroImportView& view) {
  // The old content is managed by the column, so removing it drops its widgets; the pointers are
  // cleared because fill and the accessors test them for null.
  if (content_) column_.remove(*content_);
  text_ = line_ = countLine_ = note_ = nullptr;
  bar_ = nullptr;
  actionButton_ = nullptr;
  issuePanel_ = nullptr;
  // The timer's lambda holds the old bar, so it must not outlive that bar.
  pulse_.disconnect();
  using Layout = ZoteroImportView::Layout;
  text_ = zoteroPlainLabel();
  if (view.line) line_ = zoteroPlainLabel({"dim-label"});

  if (view.layout == Layout::progressRow) {
    content_ = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 10);
    auto* spinner = Gtk::make_managed<Gtk::Spinner>();
    spinner->start();
    content_->append(*spinner);
    text_->add_css_class("dim-label");
    content_->append(*text_);
  } else if (view.layout == Layout::labelledBar) {
    // The bar with its title and count line, and below it the issue panel, further apart.
    content_ = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 14);
    auto* barColumn = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 6);
    barColumn->append(*text_);
    bar_ = Gtk::make_managed<Gtk::ProgressBar>();
    if (view.indeterminate) {
      // A bar pulsed once stands still; a steady pulse shows the work goes on.
      bar_->set_pulse_step(0.1);
      // The timer fires every 100 ms and keeps firing while it returns true, until build or the
      // destructor disconnects it.
      pulse_ = Glib::signal_timeout().connect(
          [bar = bar_] {
            bar->pulse();
            return true;
          },
          100);
    }
    barColumn->append(*bar_);
    if (line_) {
      line_->add_css_class("zotero-callout");
      barColumn->append(*line_);
    }
    content_->append(*barColumn);
  } else {
    // The failed layout uses a spacing of 8; the other headline layouts use 12.
    content_ = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, view.layout == Layout::failed ? 8 : 12);
    auto* headline = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 6);
    auto* symbol = Gtk::make_managed<Gtk::Image>();
    const bool good = view.tone == ZoteroImportView::Tone::good;
    symbol->set_from_icon_name(good ? "emblem-ok-symbolic" : "dialog-warning-symbolic");
    headline->append(*symbol);
    text_->add_css_class("heading");
    headline->append(*text_);
    headline->add_css_class(good ? "zotero-good" : "zotero-attention");
    content_->append(*headline);
    if (line_) content_->append(*line_);
  }

  // The panel and the button go after the headline or bar, in that order.
  if (view.issues) buildIssuePanel(*content_);
  if (view.button) {
    actionButton_ = Gtk::make_managed<Gtk::Button>();
    actionButton_->set_halign(Gtk::Align::START);
    // Every label the button shows leads to the same retry call.
    actionButton_->signal_clicked().connect([this] { session_->retry(); });
    content_->append(*actionButton_);
  }
  column_.append(*content_);
}

void ZoteroImportWindow::buildIssuePanel(Gtk::Box& into) {
  auto* expander = Gtk::make_managed<Gtk::Expander>();
  auto* label = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 3);
  countLine_ = zoteroPlainLabel({"heading"});
  note_ = zoteroPlainLabel({"zotero-callout", "dim-label"});
  label->append(*countLine_);
  label->append(*note_);
  expander->set_label_widget(*label);
  auto* scroller = Gtk::make_managed<Gtk::ScrolledWindow>();
  scroller->set_policy(Gtk::PolicyType::NEVER, Gtk::PolicyType::AUTOMATIC);
  scroller->set_propagate_natural_height(true);
  scroller->set_max_content_height(190);
  // Each build makes a new list view, while issues_ keeps its rows across rebuilds.
  scroller->set_child(*issues_.makeView());
  expander->set_child(*scroller);
  // issuesExpanded_ is kept in step with the expander, so a rebuilt panel reopens as the user last
  // left it.
  expander->set_expanded(issuesExpanded_);
  expander->property_expanded().signal_changed().connect(
      [this, expander] { issuesExpanded_ = expander->get_expanded(); });
  expander->add_css_class("zotero-issues");
  into.append(*expander);
  issuePanel_ = expander;
}

void ZoteroImportWindow::fill(const ZoteroImportView& view) {
  text_->set_text(view.text);
  // An indeterminate bar gets no fraction because the timer drives it.
  if (bar_ && !view.indeterminate) bar_->set_fraction(view.fraction);
  if (line_) line_->set_text(view.line.value_or(""));
  if (view.issues) {
    // When view.issues is set, the shape included issues and build made the panel, so countLine_
    // and note_ are set.
    countLine_->set_text(view.issues->countLine);
    note_->set_text(view.issues->note);
  }
  if (actionButton_) actionButton_->set_label(view.button.value_or(""));
}

}  // namespace orvale::app
