#include "ui/zotero_import_window.hpp"

#include <gtkmm/button.h>
#include <gtkmm/image.h>
#include <gtkmm/progressbar.h>
#include <gtkmm/scrolledwindow.h>
#include <gtkmm/separator.h>
#include <gtkmm/spinner.h>

#include <glibmm/main.h>

#include "ui/stylesheet.hpp"

namespace orvale::app {

namespace {

// Texts from outside (file names, titles, the service's sentences) are shown as plain text.
Gtk::Label* plainLabel(const std::string& text, std::initializer_list<const char*> classes = {}) {
  auto* label = Gtk::make_managed<Gtk::Label>();
  label->set_use_markup(false);
  label->set_text(text);
  label->set_halign(Gtk::Align::START);
  label->set_xalign(0);
  label->set_wrap(true);
  label->set_wrap_mode(Pango::WrapMode::WORD_CHAR);
  for (const char* c : classes) label->add_css_class(c);
  return label;
}

Gtk::Widget* issueRow(const ZoteroIssueRow& row) {
  auto* box = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 10);
  auto* symbol = Gtk::make_managed<Gtk::Image>();
  symbol->set_from_icon_name(row.missingSymbol ? "document-open-recent-symbolic" : "dialog-warning-symbolic");
  symbol->set_size_request(20, -1);
  symbol->set_valign(Gtk::Align::START);
  symbol->add_css_class("zotero-attention");
  box->append(*symbol);
  auto* text = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 4);
  text->set_hexpand(true);
  auto* name = plainLabel(row.filename, {"zotero-issue-name"});
  name->set_selectable(true);
  text->append(*name);
  if (row.parentLine) {
    auto* parent = plainLabel(*row.parentLine, {"caption", "dim-label"});
    parent->set_lines(2);
    parent->set_ellipsize(Pango::EllipsizeMode::END);
    text->append(*parent);
  }
  text->append(*plainLabel(row.reason, {"dim-label"}));
  text->append(*plainLabel(row.advice, {"caption", "dim-label"}));
  box->append(*text);
  return box;
}

}  // namespace

ZoteroImportWindow::ZoteroImportWindow(std::unique_ptr<ZoteroImportSession> session) : session_(std::move(session)) {
  installStylesheet();
  set_title(kZoteroImportTitle);
  set_default_size(600, 480);
  set_resizable(false);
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

  connections_.add(session_->phase().changed().connect([this](const ZoteroImportPhase& phase) {
    render(zoteroImportView(phase));
  }));
  render(zoteroImportView(session_->phase().get()));
  session_->requestFromPage();
}

ZoteroImportWindow::~ZoteroImportWindow() {
  pulse_.disconnect();
  session_->close();
}

void ZoteroImportWindow::render(const ZoteroImportView& view) {
  if (content_) column_.remove(*content_);
  content_ = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 12);
  actionButton_ = nullptr;
  issuePanel_ = nullptr;
  pulse_.disconnect();
  using Layout = ZoteroImportView::Layout;

  if (view.layout == Layout::progressRow) {
    auto* row = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 10);
    auto* spinner = Gtk::make_managed<Gtk::Spinner>();
    spinner->start();
    row->append(*spinner);
    row->append(*plainLabel(view.text, {"dim-label"}));
    content_->append(*row);
  } else if (view.layout == Layout::labelledBar) {
    content_->set_spacing(6);
    content_->append(*plainLabel(view.text));
    auto* bar = Gtk::make_managed<Gtk::ProgressBar>();
    if (view.indeterminate) {
      // A bar pulsed once stands still; a steady pulse shows the work goes on.
      bar->set_pulse_step(0.1);
      pulse_ = Glib::signal_timeout().connect(
          [bar] {
            bar->pulse();
            return true;
          },
          100);
    } else {
      bar->set_fraction(view.fraction);
    }
    content_->append(*bar);
    if (view.line) content_->append(*plainLabel(*view.line, {"dim-label"}));
  } else {
    content_->set_spacing(view.layout == Layout::failed ? 8 : 12);
    auto* headline = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 6);
    auto* symbol = Gtk::make_managed<Gtk::Image>();
    const bool good = view.tone == ZoteroImportView::Tone::good;
    symbol->set_from_icon_name(good ? "emblem-ok-symbolic" : "dialog-warning-symbolic");
    headline->append(*symbol);
    headline->append(*plainLabel(view.text, {"heading"}));
    headline->add_css_class(good ? "zotero-good" : "zotero-attention");
    content_->append(*headline);
    if (view.line) content_->append(*plainLabel(*view.line, {"dim-label"}));
  }

  if (view.issues) {
    auto* expander = Gtk::make_managed<Gtk::Expander>();
    auto* label = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 3);
    label->append(*plainLabel(view.issues->countLine, {"heading"}));
    label->append(*plainLabel(view.issues->note, {"dim-label"}));
    expander->set_label_widget(*label);
    auto* rows = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 12);
    rows->set_margin_top(10);
    for (std::size_t i = 0; i < view.issues->rows.size(); ++i) {
      rows->append(*issueRow(view.issues->rows[i]));
      if (i + 1 < view.issues->rows.size()) rows->append(*Gtk::make_managed<Gtk::Separator>());
    }
    auto* scroller = Gtk::make_managed<Gtk::ScrolledWindow>();
    scroller->set_policy(Gtk::PolicyType::NEVER, Gtk::PolicyType::AUTOMATIC);
    scroller->set_propagate_natural_height(true);
    scroller->set_max_content_height(190);
    scroller->set_child(*rows);
    expander->set_child(*scroller);
    expander->set_expanded(issuesExpanded_);
    expander->property_expanded().signal_changed().connect(
        [this, expander] { issuesExpanded_ = expander->get_expanded(); });
    expander->add_css_class("zotero-issues");
    content_->append(*expander);
    issuePanel_ = expander;
  }

  if (view.button) {
    actionButton_ = Gtk::make_managed<Gtk::Button>(*view.button);
    actionButton_->set_halign(Gtk::Align::START);
    actionButton_->signal_clicked().connect([this] { session_->retry(); });
    content_->append(*actionButton_);
  }
  column_.append(*content_);
}

}  // namespace orvale::app
