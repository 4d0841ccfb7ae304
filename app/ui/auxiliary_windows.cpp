#include "ui/auxiliary_windows.hpp"

#include "ui/close_shortcut.hpp"
#include "ui/new_repository_sheet.hpp"
#include "ui/reference_sheet.hpp"
#include "ui/triage_grid.hpp"
#include "ui/triage_menu_buttons.hpp"
#include "ui/triage_repository_list.hpp"
#include "ui/triage_window.hpp"

namespace orvale::app {

TriageHostWindow::TriageHostWindow(NativeBridge& bridge, Services services, std::shared_ptr<PhotoServices> photos,
                                   std::shared_ptr<const RunningImports> running)
    : inbox_(PendingImportInbox::make(bridge)),
      services_(std::move(services)),
      photos_(std::move(photos)),
      running_(std::move(running)) {
  set_title(kImportMediaTitle);
  set_default_size(940, 620);
  closeOnControlW(*this);
  hint_.set_text("Use “Import media” on an item in the main window.");
  hint_.add_css_class("dim-label");
  hint_.set_margin(40);
  set_child(hint_);

  connections_.add(inbox_->request().changed().connect([this](const auto&) { render(); }));
  render();
}

void TriageHostWindow::render() {
  auto request = inbox_->request().get();
  // Opened without one (from the menu) while an import runs: the window shows that run.
  if (!request && !triage_)
    if (const auto* run = running_->latest()) request = run->request;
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
  fillSlots();
  model->start();
}

void TriageHostWindow::fillSlots() {
  auto& windowModel = triage_->windowModel();
  auto& model = windowModel.model();
  const TriageSheetRequests sheets{
      .openReferenceSheet =
          [this](const std::string& draft) {
            auto& windowModel = triage_->windowModel();
            windowModel.setReferenceDraft(draft);
            openSheet(std::make_unique<ReferenceSheet>(
                *this, draft,
                [model = windowModel.sharedModel()](const std::string& text, ReferenceSheetModel::PlanReply reply) {
                  model->planReference(text, std::move(reply));
                },
                ReferenceSheetModel::Callbacks{
                    .onCancel = [this] { triage_->windowModel().setReferenceDraft(std::nullopt); },
                    .onApply = [this](const std::string& text) { triage_->windowModel().applyReference(text); },
                }));
          },
      .openNewRepositorySheet =
          [this](const std::string& name) {
            auto& windowModel = triage_->windowModel();
            windowModel.setNewRepositoryName(name);
            openSheet(std::make_unique<NewRepositorySheet>(
                *this, name, windowModel.canLocate(),
                NewRepositorySheetModel::Callbacks{
                    .onCancel = [this] { triage_->windowModel().setNewRepositoryName(std::nullopt); },
                    .onCreate =
                        [this](const std::string& name, const std::string& abbreviation, bool locate) {
                          triage_->windowModel().createRepository(name, abbreviation, locate);
                        },
                }));
          },
  };
  triage_->assignMenuSlot().append(*Gtk::make_managed<AssignMenuButton>(model, sheets));
  triage_->placeMenuSlot().append(*Gtk::make_managed<PlaceMenuButton>(model));
  triage_->locateMenuSlot().append(*Gtk::make_managed<LocateMenuButton>(model, sheets));
  triage_->locatedOnlySlot().append(*Gtk::make_managed<LocatedOnlyToggle>(model));
  triage_->repositoryListSlot().append(*Gtk::make_managed<TriageRepositoryList>(windowModel.sharedModel()));
  // The library opens off the main thread during the start sequence; the grid follows it.
  connections_.add(windowModel.authorized().changed().connect([this](const auto&) { showGrid(); }));
  showGrid();
}

void TriageHostWindow::showGrid() {
  if (triage_->windowModel().authorized().get() != true) return;
  // Open by now: these do not block.
  auto thumbnails = photos_->thumbnails();
  auto rotation = photos_->rotation();
  if (grid_ && thumbnails == thumbnails_ && rotation == rotation_) return;
  if (grid_) triage_->gridSlot().remove(*grid_);
  thumbnails_ = std::move(thumbnails);
  rotation_ = std::move(rotation);
  grid_ = Gtk::make_managed<TriageGrid>(triage_->windowModel().sharedModel(), thumbnails_, rotation_,
                                        triage_->windowModel().quit());
  triage_->gridSlot().append(*grid_);
}

// One sheet at a time. A sheet runs its callbacks a main-loop turn after it hides, so it can be
// let go of when the next one opens or the window goes.
void TriageHostWindow::openSheet(std::unique_ptr<Gtk::Window> sheet) {
  sheet_ = std::move(sheet);
  sheet_->present();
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
  // The hint keeps its place while hidden: the window, which the user cannot resize, does not grow
  // when the page signs out while it is open, and would cut the hint off.
  hint_.set_child_visible(!signedIn);
}

}  // namespace orvale::app
