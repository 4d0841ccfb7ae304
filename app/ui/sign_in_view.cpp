/*
 * Builds the sign-in overlay as one column: icon, heading, primary and back buttons, a status
 * block and a footnote, centred vertically by two expanding spacers. The coordinator drives it.
 * Changes to its presented, working, awaiting-browser and error fields call render(), which takes
 * the content from signInOverlayContent and shows or hides each row. The buttons forward to the
 * coordinator. A capture-phase key controller, attached to the window by placeIn(), turns a back
 * key into returnToPage.
 */
#include "ui/sign_in_view.hpp"

#include <gdk/gdkkeysyms.h>

#include "platform/application_id.hpp"
#include "signin/sign_in_overlay.hpp"
#include "signin/sign_in_texts.hpp"
#include "ui/stylesheet.hpp"

namespace orvale::app {

namespace {

// Wraps and centres a label, capping its width in characters so long text breaks into lines
// instead of widening the column.
void centredText(Gtk::Label& label, int maxWidthChars) {
  label.set_wrap(true);
  label.set_justify(Gtk::Justification::CENTER);
  label.set_max_width_chars(maxWidthChars);
  label.set_halign(Gtk::Align::CENTER);
}

// Escape, and Alt+Left as a browser goes back.
bool isBackKey(guint keyval, Gdk::ModifierType state) {
  // Only these four modifiers are compared, so a lock key such as Caps Lock does not spoil a
  // match. Escape must have none of them held, and Left must have Alt alone.
  const auto held = state & (Gdk::ModifierType::CONTROL_MASK | Gdk::ModifierType::ALT_MASK |
                             Gdk::ModifierType::SHIFT_MASK | Gdk::ModifierType::SUPER_MASK);
  if (keyval == GDK_KEY_Escape) return held == Gdk::ModifierType{};
  return keyval == GDK_KEY_Left && held == Gdk::ModifierType::ALT_MASK;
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
  explanation_.add_css_class("dim-label");
  centredText(explanation_, 58);
  heading_.append(title_);
  heading_.append(explanation_);

  // The back button gets the same look as the primary button.
  for (auto* button : {&primary_, &back_}) {
    button->add_css_class("suggested-action");
    button->add_css_class("signin-primary");
    button->set_halign(Gtk::Align::CENTER);
  }
  primary_.signal_clicked().connect([this] { coordinator_->start(); });
  back_.set_label(std::string(signin_text::kBackToPage));
  back_.signal_clicked().connect([this] { coordinator_->returnToPage(); });
  keys_ = Gtk::EventControllerKey::create();
  // In the capture phase the handler runs on the way down from the window, ahead of the focused
  // widget.
  keys_->set_propagation_phase(Gtk::PropagationPhase::CAPTURE);
  keys_->signal_key_pressed().connect(
      [this](guint keyval, guint, Gdk::ModifierType state) {
        // Returning false lets the key go on to other handlers. The key is consumed only while the
        // overlay is shown, a way back is offered and the key is a back key.
        if (!coordinator_->isPresented().get() || !coordinator_->offersReturnToPage() || !isBackKey(keyval, state))
          return false;
        coordinator_->returnToPage();
        return true;
      },
      false);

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

  footnote_.add_css_class("signin-footnote");
  centredText(footnote_, 80);

  // Spacers above and below centre the rows.
  auto* top = Gtk::make_managed<Gtk::Box>();
  auto* bottom = Gtk::make_managed<Gtk::Box>();
  top->set_vexpand(true);
  bottom->set_vexpand(true);
  for (Gtk::Widget* row :
       std::initializer_list<Gtk::Widget*>{top, &icon_, &heading_, &primary_, &back_, &status_, &footnote_, bottom})
    column_.append(*row);

  // Any of these changes renders the whole view again. render only sets widget state from the
  // coordinator, so several changes firing together just repeat the same result.
  for (auto* field : {&coordinator_->isPresented(), &coordinator_->isWorking(), &coordinator_->isAwaitingBrowser()})
    connections_.add(field->changed().connect([this](bool) { render(); }));
  connections_.add(coordinator_->errorMessage().changed().connect([this](const auto&) { render(); }));
  // slot_ is still null here, so the slot's visibility is first set when placeIn renders again.
  render();
}

void SignInView::placeIn(Gtk::Box& slot, Gtk::Window& window) {
  slot_ = &slot;
  // The controller is added to the window, not to this box, so it sees keys wherever the focus is
  // in the window.
  window.add_controller(keys_);
  slot.set_halign(Gtk::Align::FILL);
  slot.set_valign(Gtk::Align::FILL);
  slot.append(*this);
  render();
}

void SignInView::render() {
  const bool presented = coordinator_->isPresented().get();
  set_visible(presented);
  // The slot fills the window: hidden with the overlay, it lets the web view take the pointer.
  if (slot_) slot_->set_visible(presented);

  const auto content = signInOverlayContent(SignInOverlayState::of(*coordinator_));
  explanation_.set_text(content.explanation);
  primary_.set_visible(content.browserButton.has_value());
  if (content.browserButton) {
    primary_.set_label(content.browserButton->label);
    primary_.set_sensitive(content.browserButton->enabled);
  }
  back_.set_visible(content.offersBackToPage);
  error_.set_visible(content.message.has_value());
  if (content.message) error_.set_text(*content.message);
  progress_.set_visible(content.showsProgress);
  progress_.set_spinning(content.showsProgress);
  startOver_.set_visible(content.offersStartOver);
  // The status block shows only when one of its three rows does, so an empty block adds no spacing
  // to the column.
  status_.set_visible(content.message || content.showsProgress || content.offersStartOver);
  footnote_.set_visible(content.footnote.has_value());
  footnote_.set_text(content.footnote.value_or(""));
}

}  // namespace orvale::app
