#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "orvale/api/catalogue_references.hpp"
#include "platform/observable.hpp"
#include "platform/timer.hpp"

namespace orvale::app {

// The "New by reference" sheet's state: the typed reference and the plan previewed for it. A pause
// in typing asks for one plan; only the reply to the newest request of the current text is shown,
// so a late reply never shows steps, or enables "Create", for text it was not asked about. Main
// thread only.
class ReferenceSheetModel {
 public:
  using PlanReply = std::function<void(std::optional<api::ReferencePlan>)>;
  // Asks what the (trimmed) reference would create; `reply` runs later on the main thread, or
  // never when the asker has gone.
  using Plan = std::function<void(const std::string& reference, PlanReply reply)>;
  struct Callbacks {
    std::function<void()> onCancel;
    // The text exactly as typed.
    std::function<void(const std::string& text)> onApply;
  };
  // What the preview area shows.
  enum class PreviewArea { empty, progress, steps, notRecognised };

  static constexpr std::chrono::milliseconds kPreviewDelay{350};
  static constexpr const char* kTitle = "New by reference";
  static constexpr const char* kExplanation =
      "Type the shelfmark as you would cite it. Anything missing above it is created too.";
  static constexpr const char* kPlaceholder = "NRS GD16/1/2";
  static constexpr const char* kNotRecognised = "Not a reference this catalogue recognises yet.";

  // Opening the sheet previews the initial text as an edit would.
  ReferenceSheetModel(std::string text, Plan plan, std::shared_ptr<Timer> timer, Callbacks callbacks);
  ~ReferenceSheetModel();
  ReferenceSheetModel(const ReferenceSheetModel&) = delete;
  ReferenceSheetModel& operator=(const ReferenceSheetModel&) = delete;

  const Observable<std::string>& text() const { return text_; }
  const Observable<std::optional<api::ReferencePlan>>& preview() const { return preview_; }
  // A plan request is in flight.
  const Observable<bool>& previewing() const { return previewing_; }

  // A changed text drops the shown plan at once and starts a new preview run.
  void setText(std::string text);

  // The trimmed text is not empty and the preview has steps; in-flight requests do not matter.
  bool canApply() const;
  PreviewArea previewArea() const;

  // "Create" and Return in the field: hands the text over when canApply, once; false otherwise.
  bool apply();
  // "Cancel", Esc and the close button; nothing after the sheet has finished.
  void cancel();
  bool finished() const { return finished_; }

 private:
  void startPreview();
  void stopPreview();

  Observable<std::string> text_;
  Observable<std::optional<api::ReferencePlan>> preview_{std::nullopt};
  Observable<bool> previewing_{false};
  Plan plan_;
  std::shared_ptr<Timer> timer_;
  Callbacks callbacks_;
  bool finished_ = false;
  // Preview runs started so far; only the newest may store a plan.
  std::uint64_t generation_ = 0;
  int requestsInFlight_ = 0;
  std::unique_ptr<Timer::Handle> pause_;
  // Replies arriving after the sheet has gone find this expired.
  std::shared_ptr<ReferenceSheetModel*> self_ = std::make_shared<ReferenceSheetModel*>(this);
};

}  // namespace orvale::app
