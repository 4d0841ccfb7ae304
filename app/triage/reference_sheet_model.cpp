/*
 * Keeps the reference sheet's text, its previewed plan and its progress flag consistent while the
 * user types. Each run starts in stopPreview, which bumps generation_ and cancels the pending
 * pause. The run then clears the shown plan and schedules one plan request for the trimmed text.
 * The timer callback and the plan reply reach the sheet through a weak pointer to self_ and
 * compare the generation they captured, so a reply after the sheet has gone, or after a newer
 * edit, stores nothing. apply and cancel each finish the sheet once, stop the preview and then
 * call their callback.
 */
#include "triage/reference_sheet_model.hpp"

#include "orvale/api/unicode.hpp"

namespace orvale::app {

namespace {

std::string_view referenceSheetTrimmed(const std::string& text) {
  return api::unicode::trimmed(text, api::unicode::TrimSet::spacesAndLineBreaks);
}

}  // namespace

ReferenceSheetModel::ReferenceSheetModel(std::string text, Plan plan, std::shared_ptr<Timer> timer, Callbacks callbacks)
    : text_(std::move(text)), plan_(std::move(plan)), timer_(std::move(timer)), callbacks_(std::move(callbacks)) {
  startPreview();
}

ReferenceSheetModel::~ReferenceSheetModel() { stopPreview(); }

void ReferenceSheetModel::setText(std::string text) {
  if (text_.set(std::move(text)) && !finished_) startPreview();
}

void ReferenceSheetModel::startPreview() {
  stopPreview();
  // Captured before scheduling; any later stopPreview makes generation_ differ, so the callbacks
  // below drop their result.
  const auto run = generation_;
  preview_.set(std::nullopt);
  std::string reference(referenceSheetTrimmed(text_.get()));
  // Two characters are never a reference; the service is not asked about them.
  if (api::unicode::graphemeCount(reference) <= 2) return;
  std::weak_ptr<ReferenceSheetModel*> weak = self_;
  pause_ = timer_->schedule(kPreviewDelay, [weak, run, reference = std::move(reference)] {
    auto self = weak.lock();
    if (!self || (*self)->generation_ != run) return;
    auto& sheet = **self;
    // Counted before the request goes out, so the reply's decrement balances it even when that
    // reply is stale.
    ++sheet.requestsInFlight_;
    sheet.previewing_.set(true);
    sheet.plan_(reference, [weak, run](std::optional<api::ReferencePlan> plan) {
      auto self = weak.lock();
      if (!self) return;
      auto& sheet = **self;
      --sheet.requestsInFlight_;
      if (sheet.generation_ == run) sheet.preview_.set(std::move(plan));
      // The indicator stays while any request is out, so a superseded reply only clears it when
      // it is the last one.
      sheet.previewing_.set(sheet.requestsInFlight_ > 0);
    });
  });
}

void ReferenceSheetModel::stopPreview() {
  ++generation_;
  if (pause_) pause_->cancel();
  pause_.reset();
}

bool ReferenceSheetModel::canApply() const {
  const auto& plan = preview_.get();
  return !referenceSheetTrimmed(text_.get()).empty() && plan && !plan->steps.empty();
}

ReferenceSheetModel::PreviewArea ReferenceSheetModel::previewArea() const {
  if (previewing_.get()) return PreviewArea::progress;
  if (const auto& plan = preview_.get(); plan && !plan->steps.empty()) return PreviewArea::steps;
  // The untrimmed text is checked here, so text of only spaces, or of one or two characters, shows
  // notRecognised and not empty.
  if (!text_.get().empty()) return PreviewArea::notRecognised;
  return PreviewArea::empty;
}

bool ReferenceSheetModel::apply() {
  if (finished_ || !canApply()) return false;
  finished_ = true;
  stopPreview();
  // The text here and the callback below are copied into locals, so the call does not read the
  // sheet's members while the callback runs.
  const std::string text = text_.get();
  if (auto onApply = callbacks_.onApply) onApply(text);
  return true;
}

void ReferenceSheetModel::cancel() {
  if (finished_) return;
  finished_ = true;
  stopPreview();
  if (auto onCancel = callbacks_.onCancel) onCancel();
}

}  // namespace orvale::app
