#include "ui/update_reminder_banner.hpp"

#include "ui/stylesheet.hpp"

namespace orvale::app {

namespace {

constexpr unsigned kTransitionMs = 250;

}  // namespace

UpdateReminderBanner::UpdateReminderBanner(std::shared_ptr<UpdateReminderModel> reminder)
    : reminder_(std::move(reminder)) {
  installStylesheet();
  set_transition_type(Gtk::RevealerTransitionType::SLIDE_UP);
  set_transition_duration(kTransitionMs);

  row_.add_css_class("update-reminder");
  row_.set_valign(Gtk::Align::CENTER);
  // Room for the shadow, which the revealer would otherwise cut off.
  row_.set_margin_start(10);
  row_.set_margin_end(10);
  row_.set_margin_top(10);
  row_.set_margin_bottom(10);
  install_.add_css_class("suggested-action");
  install_.signal_clicked().connect([this] { reminder_->install(); });
  later_.signal_clicked().connect([this] { reminder_->clear(); });
  row_.append(message_);
  row_.append(install_);
  row_.append(later_);
  set_child(row_);

  connections_.add(reminder_->pendingVersion().changed().connect(
      [this](const std::optional<std::string>& version) { showVersion(version); }));
  showVersion(reminder_->pendingVersion().get());
}

void UpdateReminderBanner::showVersion(const std::optional<std::string>& version) {
  // The text stays while the banner leaves, so it does not go blank as it slides away.
  if (version) {
    message_.set_text(UpdateReminderModel::message(*version));
    row_.remove_css_class("concealed");
  } else {
    row_.add_css_class("concealed");
  }
  set_reveal_child(version.has_value());
}

}  // namespace orvale::app
