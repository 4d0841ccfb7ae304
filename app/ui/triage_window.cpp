/*
 * Builds the "Import media" content once, then keeps it in step with the TriageWindowModel.
 * observe() ties each model value to a render method, and each render method reads the model again
 * and rewrites only its own widgets. User input goes back as direct calls on the model, from the
 * time window controls, buttons, sliders and folder chooser. The pipeline's phase is watched
 * through phaseWatch_, a connection kept apart from connections_ and moved to each new pipeline.
 */
#include "ui/triage_window.hpp"

#include <gtkmm/adjustment.h>
#include <gtkmm/dialog.h>
#include <gtkmm/window.h>

#include "ui/stylesheet.hpp"

namespace orvale::app {

namespace {

// Texts from outside (labels, repositories, status messages) are never read as markup.
void plain(Gtk::Label& label, std::initializer_list<const char*> classes = {}) {
  label.set_use_markup(false);
  label.set_xalign(0);
  label.set_halign(Gtk::Align::START);
  for (const char* c : classes) label.add_css_class(c);
}

void wrapping(Gtk::Label& label) {
  label.set_wrap(true);
  // WORD_CHAR breaks between words but breaks inside a word longer than the line, such as a long
  // path, instead of letting it widen the window.
  label.set_wrap_mode(Pango::WrapMode::WORD_CHAR);
}

Gtk::Box* spacer() {
  // Managed, so the box it is appended to owns it; with hexpand it takes the row's spare width and
  // pushes the widgets after it to the far end.
  auto* box = Gtk::make_managed<Gtk::Box>();
  box->set_hexpand(true);
  return box;
}

// Leaves at most one class of `all` on the widget: each other one is removed, then `on` is added,
// and a null `on` removes them all. The test compares pointers, so equal text at another address
// is removed and added again, with the same result.
void setClasses(Gtk::Widget& widget, const char* on, std::initializer_list<const char*> all) {
  for (const char* c : all)
    if (c != on) widget.remove_css_class(c);
  if (on) widget.add_css_class(on);
}

}  // namespace

TriageWindow::TriageWindow(std::shared_ptr<TriageWindowModel> model)
    : Gtk::Box(Gtk::Orientation::VERTICAL, 0),
      model_(std::move(model)),
      timeWindow_(TimeWindowControls::Actions{
          .from =
              [this](photos::Date date) {
                model_->model().setFrom(date);
                model_->model().userEditedFrom();
              },
          .to =
              [this](photos::Date date) {
                model_->model().setTo(date);
                model_->model().userEditedTo();
              },
          .preset = [this](TimeWindowPreset preset) { model_->model().applyPreset(preset); },
      }) {
  installStylesheet();
  set_size_request(940, 620);
  buildHeader();
  append(*Gtk::make_managed<Gtk::Separator>());
  buildPages();
  // Connected only after every widget exists, so a change finds them built; the render calls below
  // then show the values the model already holds.
  observe();
  renderHeader();
  renderPage();
  renderTimeWindow();
  renderCounts();
  renderSliders();
  // Called last: it subscribes to the current pipeline's phase and renders the footer, which no
  // render call above does.
  watchPhase();
}

// phaseWatch_ is connected to the pipeline's own signal outside connections_, so it is cut here to
// keep a later phase change from calling renderFooter on a destroyed window.
TriageWindow::~TriageWindow() { phaseWatch_.disconnect(); }

void TriageWindow::buildHeader() {
  header_.set_margin_start(16);
  header_.set_margin_end(16);
  header_.set_margin_top(10);
  header_.set_margin_bottom(10);
  plain(title_, {"triage-title"});
  plain(status_, {"dim-label"});
  wrapping(status_);
  plain(truncation_, {"dim-label"});
  wrapping(truncation_);
  // The text is set once; renderHeader only shows or hides this line.
  truncation_.set_text(kTruncatedWindow);
  header_.append(title_);
  header_.append(status_);
  header_.append(truncation_);
  append(header_);
}

void TriageWindow::buildPages() {
  // The starting text; renderPage replaces it with the folder reading text while a folder is read.
  askingText_.set_text(kOpeningPictureFolder);
  asking_.append(askingSpinner_);
  asking_.append(askingText_);
  asking_.set_halign(Gtk::Align::CENTER);
  asking_.set_valign(Gtk::Align::CENTER);

  noAccessTitle_.set_text(kNoAccessTitle);
  noAccessDetail_.set_text(kNoAccessDetail);
  noAccessDetail_.add_css_class("dim-label");
  for (auto* label : {&noAccessTitle_, &noAccessDetail_}) {
    label->set_justify(Gtk::Justification::CENTER);
    wrapping(*label);
    noAccess_.append(*label);
  }
  chooseFolder_.set_label(kChooseFolder);
  chooseFolder_.set_halign(Gtk::Align::CENTER);
  chooseFolder_.set_margin_top(8);
  chooseFolder_.signal_clicked().connect([this] { chooseFolder(); });
  noAccess_.append(chooseFolder_);
  noAccess_.set_halign(Gtk::Align::CENTER);
  noAccess_.set_valign(Gtk::Align::CENTER);

  buildFilterBar();
  full_.append(filterBar_);
  full_.append(*Gtk::make_managed<Gtk::Separator>());
  // No horizontal scrolling, so the grid's width follows the window's; a vertical scrollbar
  // appears only when the grid is taller than the area.
  scroller_.set_policy(Gtk::PolicyType::NEVER, Gtk::PolicyType::AUTOMATIC);
  scroller_.set_vexpand(true);
  scroller_.set_child(gridSlot_);
  full_.append(scroller_);
  full_.append(*Gtk::make_managed<Gtk::Separator>());
  full_.append(repositoryListSlot_);
  buildFooter();
  full_.append(footer_);

  pages_.add(asking_, "asking");
  pages_.add(noAccess_, "no-access");
  pages_.add(full_, "full");
  pages_.set_vexpand(true);
  append(pages_);
}

void TriageWindow::buildFilterBar() {
  filterBar_.set_margin_start(16);
  filterBar_.set_margin_end(16);
  filterBar_.set_margin_top(8);
  filterBar_.set_margin_bottom(8);

  timeWindow_.appendTo(rowOne_);
  rowOne_.append(loading_);
  rowOne_.append(*spacer());
  plain(inWindow_, {"caption", "dim-label", "triage-numeric"});
  rowOne_.append(inWindow_);
  selectAll_.signal_clicked().connect([this] { model_->model().selectAll(); });
  deselect_.signal_clicked().connect([this] { model_->model().deselectAll(); });
  makeSession_.signal_clicked().connect([this] { model_->model().makeSessionFromSelection(); });
  makeSession_.set_tooltip_text("Make exactly the selected photographs one session");
  rowOne_.append(selectAll_);
  rowOne_.append(deselect_);
  rowOne_.append(makeSession_);
  rowOne_.append(assignMenuSlot_);
  for (auto* row : {&rowOne_, &rowTwo_}) row->set_valign(Gtk::Align::CENTER);

  placeControlsSlot_.append(placeMenuSlot_);
  placeControlsSlot_.append(locateMenuSlot_);
  placeControlsSlot_.append(locatedOnlySlot_);
  rowTwo_.append(placeControlsSlot_);
  rowTwo_.append(*spacer());
  // Ranges follow the setters: gap 1 to 240 minutes, radius 0.02 to 5 km, thumbnail edge 80 to
  // 280. Only gap and radius get a caption, and renderSliders sets none for size.
  buildSlider(gap_, "Gap", 1, 240, "A pause longer than this starts a new session", true);
  buildSlider(radius_, "Radius", 0.02, 5, "How close a photograph must be to count as taken at a repository", true);
  buildSlider(size_, "Size", 80, 280, "Thumbnail size", false);
  // Every value while the user drags reaches the model: regrouping follows the slider.
  gap_.scale.signal_value_changed().connect([this] {
    // renderSliders writes these scales from the model, which also emits value_changed; the flag
    // keeps those writes from going back to the model as user edits.
    if (!renderingSliders_) model_->model().setGapMinutes(gap_.scale.get_value());
  });
  radius_.scale.signal_value_changed().connect([this] {
    if (!renderingSliders_) model_->model().setRadiusKm(radius_.scale.get_value());
  });
  size_.scale.signal_value_changed().connect([this] {
    if (!renderingSliders_) model_->model().setThumbnailEdge(size_.scale.get_value());
  });

  filterBar_.append(rowOne_);
  filterBar_.append(rowTwo_);
}

void TriageWindow::buildSlider(Slider& slider, const char* title, double lower, double upper, const char* help,
                               bool captioned) {
  slider.title.set_text(title);
  plain(slider.title, {"caption", "dim-label"});
  // The value starts at the lower bound; step and page increments are 0, and a page size of 0 lets
  // the value reach `upper`, since a scale's maximum is upper minus page size.
  slider.scale.set_adjustment(Gtk::Adjustment::create(lower, lower, upper, 0, 0, 0));
  slider.scale.set_draw_value(false);
  slider.scale.set_size_request(90, -1);
  slider.row.set_valign(Gtk::Align::CENTER);
  slider.row.set_tooltip_text(help);
  slider.row.append(slider.title);
  slider.row.append(slider.scale);
  if (captioned) {
    plain(slider.caption, {"caption", "dim-label", "triage-numeric"});
    slider.caption.set_size_request(54, -1);
    slider.row.append(slider.caption);
  }
  rowTwo_.append(slider.row);
}

void TriageWindow::buildFooter() {
  footer_.set_margin_start(16);
  footer_.set_margin_end(16);
  footer_.set_margin_top(10);
  footer_.set_margin_bottom(10);
  progress_.set_size_request(200, -1);
  progress_.set_valign(Gtk::Align::CENTER);
  plain(phase_);
  // Ellipsized so a long phase text is cut at its end instead of widening the footer.
  phase_.set_ellipsize(Pango::EllipsizeMode::END);
  phaseBox_.append(progress_);
  phaseBox_.append(phase_);
  phaseBox_.set_valign(Gtk::Align::CENTER);
  footer_.append(phaseBox_);
  footer_.append(*spacer());
  plain(hint_, {"caption"});
  hint_.set_halign(Gtk::Align::END);
  hint_.set_valign(Gtk::Align::CENTER);
  footer_.append(hint_);
  import_.add_css_class("suggested-action");
  import_.signal_clicked().connect([this] { model_->importSelected(); });
  footer_.append(import_);
}

void TriageWindow::observe() {
  auto& model = model_->model();
  // Generic lambdas, so one handler fits the signal of any value type and ignores the value.
  auto header = [this](const auto&) { renderHeader(); };
  auto counts = [this](const auto&) {
    renderCounts();
    renderFooter();
  };
  auto footer = [this](const auto&) { renderFooter(); };
  // A new request also brings a new target: the filing hint changes with it.
  connections_.add(model_->request().changed().connect([this](const auto&) {
    renderHeader();
    renderFooter();
  }));
  connections_.add(model.statusMessage().changed().connect(header));
  connections_.add(model.truncated().changed().connect(header));
  connections_.add(model_->authorized().changed().connect([this](const auto&) { renderPage(); }));
  connections_.add(model_->folderReading().changed().connect([this](const auto&) { renderPage(); }));
  // A new pipeline needs its phase signal watched, not only a footer render.
  connections_.add(model_->pipeline().changed().connect([this](const auto&) { watchPhase(); }));
  connections_.add(model_->importing().changed().connect(footer));
  connections_.add(model_->recordProblem().changed().connect(footer));
  connections_.add(model.from().changed().connect([this](const auto&) { renderTimeWindow(); }));
  connections_.add(model.to().changed().connect([this](const auto&) { renderTimeWindow(); }));
  // The spinner is set here directly and again by renderCounts, so both paths leave it matching
  // isLoading.
  connections_.add(model.isLoading().changed().connect([this](bool loading) {
    loading_.set_visible(loading);
    loading_.set_spinning(loading);
  }));
  connections_.add(model.displayedAssets().changed().connect(counts));
  connections_.add(model.displaySections().changed().connect(counts));
  connections_.add(model.selection().changed().connect(counts));
  connections_.add(model.assignment().changed().connect(footer));
  connections_.add(model.repositories().changed().connect(footer));
  auto sliders = [this](const auto&) { renderSliders(); };
  connections_.add(model.gapMinutes().changed().connect(sliders));
  connections_.add(model.radiusKm().changed().connect(sliders));
  connections_.add(model.thumbnailEdge().changed().connect(sliders));
}

void TriageWindow::watchPhase() {
  // The old pipeline's phase is let go first; with no pipeline nothing is watched, and the footer
  // is still rendered.
  phaseWatch_.disconnect();
  if (const auto& pipeline = model_->pipeline().get())
    phaseWatch_ = pipeline->phase().changed().connect([this](const auto&) { renderFooter(); });
  renderFooter();
}

void TriageWindow::chooseFolder() {
  const char* title = "Choose your picture folder";
  const auto action = Gtk::FileChooser::Action::SELECT_FOLDER;
  // The top level becomes the dialog's parent only when it is a Gtk::Window; a null get_root()
  // also gives a dialog without a parent.
  if (auto* window = dynamic_cast<Gtk::Window*>(get_root()))
    folderChooser_ = Gtk::FileChooserNative::create(title, *window, action, "Choose", "Cancel");
  else
    folderChooser_ = Gtk::FileChooserNative::create(title, action, "Choose", "Cancel");
  // Kept in folderChooser_ so a reference lives while the dialog is open.
  folderChooser_->set_modal(true);
  folderChooser_->signal_response().connect([this](int response) {
    // Clears the member and keeps the chooser alive in `chooser` for the rest of this handler.
    auto chooser = std::exchange(folderChooser_, {});
    if (response != Gtk::ResponseType::ACCEPT) return;
    // A chosen file with no local path gives an empty path and is ignored; only a non-empty path
    // reaches the model.
    if (auto file = chooser->get_file(); file && !file->get_path().empty()) model_->chooseFolder(file->get_path());
  });
  folderChooser_->show();
}

void TriageWindow::renderHeader() {
  title_.set_text(model_->headerTitle());
  const auto& status = model_->model().statusMessage().get();
  status_.set_text(status.value_or(""));
  status_.set_visible(status.has_value());
  truncation_.set_visible(model_->model().truncated().get());
}

void TriageWindow::renderPage() {
  // Until the first photographs arrive, an empty grid would say the folder holds none.
  const auto& reading = model_->folderReading().get();
  // For example, with the page full and a reading in progress, the asking page shows the reading's
  // text with a spinning spinner instead of an empty grid, and the switch is not reached.
  if (model_->page() == TriageWindowModel::Page::full && reading) {
    askingText_.set_text(folderReadingText(*reading));
    askingSpinner_.start();
    pages_.set_visible_child(asking_);
    return;
  }
  switch (model_->page()) {
    case TriageWindowModel::Page::asking:
      askingText_.set_text(kOpeningPictureFolder);
      askingSpinner_.start();
      pages_.set_visible_child(asking_);
      break;
    case TriageWindowModel::Page::noAccess:
      askingSpinner_.stop();
      pages_.set_visible_child(noAccess_);
      break;
    case TriageWindowModel::Page::full:
      askingSpinner_.stop();
      pages_.set_visible_child(full_);
      break;
  }
}

void TriageWindow::renderTimeWindow() { timeWindow_.show(model_->model().from().get(), model_->model().to().get()); }

void TriageWindow::renderCounts() {
  auto& model = model_->model();
  const auto displayed = static_cast<std::int64_t>(model.displayedAssets().get().size());
  inWindow_.set_text(inWindowText(displayed));
  selectAll_.set_sensitive(displayed > 0);
  deselect_.set_sensitive(!model.selection().get().empty());
  // Make session is enabled only when the model gives a span for the selection.
  makeSession_.set_sensitive(model.selectionSpan().has_value());
  const bool loading = model.isLoading().get();
  loading_.set_visible(loading);
  loading_.set_spinning(loading);
}

void TriageWindow::renderSliders() {
  auto& model = model_->model();
  renderingSliders_ = true;
  gap_.scale.set_value(model.gapMinutes().get());
  radius_.scale.set_value(model.radiusKm().get());
  size_.scale.set_value(model.thumbnailEdge().get());
  renderingSliders_ = false;
  gap_.caption.set_text(gapCaption(model.gapMinutes().get()));
  radius_.caption.set_text(radiusCaption(model.radiusKm().get()));
}

void TriageWindow::renderFooter() {
  const auto view = model_->footer();
  using Tone = TriageFooterView::Tone;
  phase_.set_text(view.phaseText);
  // Each tone maps to one CSS class; any other tone falls back to dim-label.
  const char* tone = view.phaseTone == Tone::good        ? "triage-good"
                     : view.phaseTone == Tone::attention ? "triage-attention"
                     : view.phaseTone == Tone::failure   ? "triage-failure"
                                                         : "dim-label";
  // For example, attention removes triage-good, triage-failure and dim-label and adds
  // triage-attention, so after a tone change only the new tone class is left.
  setClasses(phase_, tone, {"triage-good", "triage-attention", "triage-failure", "dim-label"});
  progress_.set_visible(view.progress.has_value());
  // With no progress the bar is hidden and its fraction reset to 0.
  progress_.set_fraction(view.progress.value_or(0));
  hint_.set_text(view.hint);
  // The hint takes the attention class while the footer view says an assignment is needed, else it
  // is dimmed.
  setClasses(hint_, view.hintNeedsAssignment ? "triage-attention" : "dim-label", {"triage-attention", "dim-label"});
  import_.set_label(view.buttonTitle);
  import_.set_sensitive(view.buttonEnabled);
}

}  // namespace orvale::app
