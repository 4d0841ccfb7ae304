#include "ui/auxiliary_windows.hpp"

#include "ui/triage_window.hpp"


namespace orvale::app {

TriageHostWindow::TriageHostWindow(NativeBridge& bridge, Services services)
    : inbox_(PendingImportInbox::make(bridge)), services_(std::move(services)) {
  set_title(kImportMediaTitle);
  set_default_size(940, 620);
  hint_.set_text("Use “Import media” on an item in the main window.");
  hint_.add_css_class("dim-label");
  hint_.set_margin(40);
  set_child(hint_);

  connections_.add(inbox_->request().changed().connect([this](const auto&) { render(); }));
  render();
}

void TriageHostWindow::render() {
  const auto& request = inbox_->request().get();
  if (!request) return;
  if (triage_) {
    triage_->windowModel().receive(*request);
    return;
  }
  auto model = TriageWindowModel::make(*request, services_());
  triage_ = Gtk::make_managed<TriageWindow>(model);
  set_child(*triage_);
  // Return presses Import (while it is enabled).
  set_default_widget(triage_->importButton());
  model->start();
}

namespace {

// What fits beside the row labels in the window's 420 pixels.
constexpr int kStatusValueChars = 36;

}  // namespace

ShellStatusWindow::ShellStatusWindow(std::shared_ptr<ShellStatusModel> model) : model_(std::move(model)) {
  set_title("Shell status");
  set_resizable(false);
  column_.set_margin(16);
  column_.set_size_request(420, -1);
  rows_.set_row_spacing(12);
  rows_.set_column_spacing(12);
  int row = 0;
  for (auto [label, value] : {std::pair{&sessionLabel_, &sessionValue_}, std::pair{&tokenLabel_, &tokenValue_},
                               std::pair{&apiLabel_, &apiValue_}}) {
    label->set_halign(Gtk::Align::START);
    label->set_valign(Gtk::Align::START);
    value->set_halign(Gtk::Align::START);
    value->set_selectable(true);
    // A long outcome (a refusal's detail) wraps, anywhere if it must, instead of widening the
    // window, which the user cannot resize.
    value->set_xalign(0);
    value->set_hexpand(true);
    value->set_wrap(true);
    value->set_wrap_mode(Pango::WrapMode::WORD_CHAR);
    value->set_max_width_chars(kStatusValueChars);
    rows_.attach(*label, 0, row);
    rows_.attach(*value, 1, row++);
  }
  tokenValue_.add_css_class("monospace");
  hint_.set_text("Sign in in the main window first — the shell rides the web session.");
  hint_.add_css_class("dim-label");
  hint_.set_halign(Gtk::Align::START);
  checkButton_.set_halign(Gtk::Align::START);
  checkButton_.signal_clicked().connect([this] { model_->checkAPIAccess(); });
  column_.append(rows_);
  column_.append(checkButton_);
  column_.append(hint_);
  set_child(column_);

  NativeBridge& bridge = model_->bridge();
  auto rerender = [this](const auto&) { render(); };
  connections_.add(bridge.signedIn().changed().connect(rerender));
  connections_.add(bridge.redactedToken().changed().connect(rerender));
  connections_.add(bridge.lastAPICheck().changed().connect(rerender));
  connections_.add(model_->checking().changed().connect(rerender));
  render();
}

void ShellStatusWindow::render() {
  NativeBridge& bridge = model_->bridge();
  bool signedIn = bridge.signedIn().get();
  sessionValue_.set_text(signedIn ? "signed in" : "signed out");
  sessionValue_.remove_css_class(signedIn ? "dim-label" : "signed-in");
  sessionValue_.add_css_class(signedIn ? "signed-in" : "dim-label");
  tokenValue_.set_text(bridge.redactedToken().get().value_or("—"));
  apiValue_.set_text(bridge.lastAPICheck().get());
  checkButton_.set_label(model_->checking().get() ? "Checking…" : "Check API access");
  checkButton_.set_sensitive(model_->canCheck());
  hint_.set_visible(!signedIn);
}

}  // namespace orvale::app
