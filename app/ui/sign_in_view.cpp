#include "ui/sign_in_view.hpp"

#include "platform/application_id.hpp"
#include "signin/sign_in_texts.hpp"
#include "ui/stylesheet.hpp"

namespace orvale::app {

namespace {

void centredText(Gtk::Label& label, int maxWidthChars) {
  label.set_wrap(true);
  label.set_justify(Gtk::Justification::CENTER);
  label.set_max_width_chars(maxWidthChars);
  label.set_halign(Gtk::Align::CENTER);
}

}  // namespace

SignInView::SignInView(std::shared_ptr<AuthenticationCoordinator> coordinator)
    : Gtk::Box(Gtk::Orientation::VERTICAL), coordinator_(std::move(coordinator)) {
  installStylesheet();
  // The window's background covers the whole window; the rows keep 60 pixels off its edges.
  add_css_class("background");
  set_hexpand(true);
  set_vexpand(true);
  column_.set_hexpand(true);
  column_.set_vexpand(true);
  column_.set_margin(60);
  append(column_);

  icon_.set_from_icon_name(kApplicationId);
  icon_.set_pixel_size(88);

  title_.set_text(std::string(signin_text::kTitle));
  title_.add_css_class("signin-title");
  explanation_.set_text(std::string(signin_text::kExplanation));
  explanation_.add_css_class("dim-label");
  centredText(explanation_, 58);
  heading_.append(title_);
  heading_.append(explanation_);

  primary_.add_css_class("suggested-action");
  primary_.add_css_class("signin-primary");
  primary_.set_halign(Gtk::Align::CENTER);
  primary_.signal_clicked().connect([this] { coordinator_->start(); });

  error_.add_css_class("signin-error");
  centredText(error_, 64);
  progress_.set_size_request(16, 16);
  progress_.set_halign(Gtk::Align::CENTER);
  startOver_.set_label(std::string(signin_text::kStartOver));
  startOver_.add_css_class("flat");
  startOver_.set_halign(Gtk::Align::CENTER);
  startOver_.signal_clicked().connect([this] { coordinator_->startOver(); });
  status_.append(error_);
  status_.append(progress_);
  status_.append(startOver_);

  footnote_.set_text(std::string(signin_text::kFootnote));
  footnote_.add_css_class("signin-footnote");
  centredText(footnote_, 80);

  // Spacers above and below centre the rows.
  auto* top = Gtk::make_managed<Gtk::Box>();
  auto* bottom = Gtk::make_managed<Gtk::Box>();
  top->set_vexpand(true);
  bottom->set_vexpand(true);
  for (Gtk::Widget* row :
       std::initializer_list<Gtk::Widget*>{top, &icon_, &heading_, &primary_, &status_, &footnote_, bottom})
    column_.append(*row);

  for (auto* field : {&coordinator_->isPresented(), &coordinator_->isWorking(), &coordinator_->isAwaitingBrowser()})
    connections_.add(field->changed().connect([this](bool) { render(); }));
  connections_.add(coordinator_->errorMessage().changed().connect([this](const auto&) { render(); }));
  render();
}

void SignInView::placeIn(Gtk::Box& slot) {
  slot_ = &slot;
  slot.set_halign(Gtk::Align::FILL);
  slot.set_valign(Gtk::Align::FILL);
  slot.append(*this);
  render();
}

void SignInView::render() {
  const bool presented = coordinator_->isPresented().get();
  const bool working = coordinator_->isWorking().get();
  const auto& message = coordinator_->errorMessage().get();
  set_visible(presented);
  // The slot fills the window: hidden with the overlay, it lets the web view take the pointer.
  if (slot_) slot_->set_visible(presented);

  primary_.set_label(std::string(working ? signin_text::kFinishing : signin_text::kContinueInBrowser));
  primary_.set_sensitive(!working && coordinator_->offersBrowserSignIn());
  error_.set_visible(message.has_value());
  if (message) error_.set_text(*message);
  const bool showProgress = !message && working;
  progress_.set_visible(showProgress);
  progress_.set_spinning(showProgress);
  startOver_.set_visible(coordinator_->isAwaitingBrowser().get());
  status_.set_visible(message || working);
}

}  // namespace orvale::app
