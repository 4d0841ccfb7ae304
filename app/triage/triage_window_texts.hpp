#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "orvale/photos/library_asset.hpp"
#include "orvale/photos/photo_library.hpp"
#include "orvale/shellcore/bridge_message.hpp"
#include "triage/upload_pipeline.hpp"

namespace orvale::app {

inline constexpr const char* kImportMediaTitle = "Import media";
inline constexpr const char* kOpeningPictureFolder = "Opening your picture folder…";
inline constexpr const char* kReadingPictureFolder = "Reading your picture folder…";
inline constexpr const char* kNoAccessTitle =
    "Orvale needs access to your picture folder to import manuscript photographs.";
inline constexpr const char* kNoAccessDetail =
    "Choose the folder that holds your photographs, or make it readable and reopen this window.";
inline constexpr const char* kChooseFolder = "Choose folder…";
inline constexpr const char* kTruncatedWindow =
    "Showing the oldest 20,000 photographs of this window — narrow the time window to see the rest.";
inline constexpr const char* kNeedsAssignmentHint = "Photographs are filed in the catalogue — choose a manuscript";

// The header's title: the page's label, else its repository and shelfmark, else "Import media".
std::string triageHeaderTitle(const shellcore::MediaImportRequest& request);

// What the window says while the folder's index is read for its first photographs: "Reading your
// picture folder… 120 of 4000 photographs and videos" once the pass knows how many it reads.
std::string folderReadingText(const photos::IndexProgress& progress);

// "37 min" for 37.6: the whole minutes.
std::string gapCaption(double minutes);
// "0.10 km", with a full stop whatever the locale.
std::string radiusCaption(double kilometres);
// "%lld in window"
std::string inWindowText(std::int64_t count);

// A date field's text: day, short month, hour and minute in the locale's order, with AM/PM where
// the locale's clock uses it; never the year or seconds. The user's locale and time zone when
// the arguments are empty ("de_DE", "Europe/Berlin").
std::string calendarDateText(photos::Date date, const std::string& locale = {}, const std::string& timeZone = {});

// What the footer shows.
struct TriageFooterView {
  enum class Tone { secondary, good, attention, failure };

  // idle: "N selected"; running: the detail beside a bar; finished: the outcome; failed: the message.
  std::string phaseText;
  Tone phaseTone = Tone::secondary;
  // Only while running: done / total.
  std::optional<double> progress;
  // "→ label", or the orange request for a manuscript.
  std::string hint;
  bool hintNeedsAssignment = false;
  std::string buttonTitle;
  bool buttonEnabled = false;

  bool operator==(const TriageFooterView&) const = default;
};

struct TriageFooterState {
  UploadPipeline::Phase phase;
  // The photographs the button imports (the selected ones on display).
  std::int64_t importCount = 0;
  bool needsAssignment = false;
  std::string assignmentLabel;
  // From the press until the follow-up refresh has ended, while no pipeline is ready and while
  // the imported record cannot be written.
  bool importBlocked = false;
};

TriageFooterView triageFooterView(const TriageFooterState& state);

// "Imported 5, 2 already there, 1 failed"
std::string importOutcomeText(std::int64_t imported, std::int64_t duplicates, std::int64_t failed);

}  // namespace orvale::app
