#include "ui/auxiliary_windows.hpp"

#include "platform/main_thread.hpp"

namespace orvale::app {

TriageHostWindow::TriageHostWindow(NativeBridge& bridge) : bridge_(bridge) {
  set_title("Import media");
  set_default_size(940, 620);
  hint_.set_text("Use “Import media” on an item in the main window.");
  hint_.add_css_class("dim-label");
  content_.set_margin(40);
  content_.append(hint_);
  content_.append(target_);
  set_child(content_);

  // Taken on the next turn of the loop: the change is still being announced to others.
  connections_.add(bridge_.pendingImport().changed().connect([this](const auto& pending) {
    if (pending) postToMainThread([this] { takePendingImport(); });
  }));
  takePendingImport();
}

void TriageHostWindow::takePendingImport() {
  auto pending = bridge_.pendingImport().get();
  bridge_.setPendingImport(std::nullopt);
  if (pending) request_ = std::move(pending);
  render();
}

void TriageHostWindow::render() {
  hint_.set_visible(!request_);
  target_.set_visible(request_.has_value());
  if (request_) {
    const std::string& label = request_->targetLabel.empty() ? request_->connectionId : request_->targetLabel;
    target_.set_text("Photographs for " + label + " will be chosen here.");
  }
}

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
    value->set_halign(Gtk::Align::START);
    value->set_selectable(true);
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
