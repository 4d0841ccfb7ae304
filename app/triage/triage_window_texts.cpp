/*
 * Turns the import window's state into the texts it shows: the header title, the folder-reading
 * line, the slider captions, a date field's text and the footer. Every function builds its text
 * only from its arguments; the date text also consults ICU for the locale's pattern and the time
 * zone. triageFooterView picks the phase line and tone from the pipeline's phase kind, and reuses
 * importOutcomeText for a finished run.
 */
#include "triage/triage_window_texts.hpp"

#include <unicode/dtptngen.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>

#include "platform/count_text.hpp"
#include "triage/decimal_text.hpp"

namespace orvale::app {

std::string triageHeaderTitle(const shellcore::MediaImportRequest& request) {
  // A non-empty label wins; otherwise the present, non-empty parts are joined, so repository "R"
  // with shelfmark "S" gives "R, S", and "R" alone gives "R".
  if (!request.targetLabel.empty()) return request.targetLabel;
  std::string title;
  for (const auto& part : {request.repository, request.shelfmark}) {
    if (!part || part->empty()) continue;
    if (!title.empty()) title += ", ";
    title += *part;
  }
  return title.empty() ? kImportMediaTitle : title;
}

std::string folderReadingText(const photos::IndexProgress& progress) {
  std::string text = kReadingPictureFolder;
  // The count appears only once the pass knows its total, and read is clamped to it, so read 4010
  // of 4000 still shows "4000 of 4000".
  if (progress.toRead > 0)
    text += " " + std::to_string(std::min(progress.read, progress.toRead)) + " of " +
            countText(progress.toRead, "photograph or video", "photographs and videos");
  return text;
}

std::string gapCaption(double minutes) {
  // The slider keeps the value within 1 to 240; a stray value must still not overflow the cast.
  const double whole = std::isfinite(minutes) ? std::trunc(minutes) : 0;
  // A value of -3.7 truncates to -3 and gives "-3 min"; NaN or infinity gives "0 min".
  return std::to_string(static_cast<long long>(std::clamp(whole, -1e9, 1e9))) + " min";
}

std::string radiusCaption(double kilometres) { return fixedDecimal(kilometres, 2) + " km"; }

std::string inWindowText(std::int64_t count) { return std::to_string(count) + " in window"; }

std::string calendarDateText(photos::Date date, const std::string& locale, const std::string& timeZone) {
  UErrorCode status = U_ZERO_ERROR;
  const icu::Locale where = locale.empty() ? icu::Locale::getDefault() : icu::Locale(locale.c_str());
  std::unique_ptr<icu::DateTimePatternGenerator> generator(
      icu::DateTimePatternGenerator::createInstance(where, status));
  // Any ICU failure returns an empty string rather than throwing.
  if (U_FAILURE(status)) return {};
  // In the skeleton, "j" lets the locale choose a 12- or 24-hour clock, and the generator puts
  // day, short month, hour and minute in the locale's order.
  const icu::UnicodeString pattern = generator->getBestPattern(icu::UnicodeString("dMMMjmm"), status);
  if (U_FAILURE(status)) return {};
  icu::SimpleDateFormat format(pattern, where, status);
  if (U_FAILURE(status)) return {};
  // With an empty zone, the formatter keeps the zone it was built with.
  if (!timeZone.empty()) format.adoptTimeZone(icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(timeZone)));
  // A UDate counts milliseconds since the epoch, so the date's duration is converted to
  // milliseconds before formatting.
  const auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(date.time_since_epoch()).count();
  icu::UnicodeString text;
  format.format(static_cast<UDate>(millis), text);
  std::string out;
  text.toUTF8String(out);
  return out;
}

std::string importOutcomeText(std::int64_t imported, std::int64_t duplicates, std::int64_t failed) {
  std::string text = "Imported " + std::to_string(imported);
  // Zero counts are left out: (5, 0, 1) gives "Imported 5, 1 failed".
  if (duplicates >= 1) text += ", " + std::to_string(duplicates) + " already there";
  if (failed >= 1) text += ", " + std::to_string(failed) + " failed";
  return text;
}

TriageFooterView triageFooterView(const TriageFooterState& state) {
  using Kind = UploadPipeline::Phase::Kind;
  using Tone = TriageFooterView::Tone;
  const auto& phase = state.phase;
  TriageFooterView view;
  switch (phase.kind) {
    case Kind::idle: view.phaseText = std::to_string(state.importCount) + " selected"; break;
    case Kind::running:
      view.phaseText = phase.detail;
      // Progress is set only while running; done 30 of total 120 gives 0.25, and a total of 0
      // gives 0 rather than a division by zero.
      view.progress = phase.total > 0 ? std::clamp(static_cast<double>(phase.done) / phase.total, 0.0, 1.0) : 0.0;
      break;
    case Kind::finished:
      view.phaseText = importOutcomeText(phase.imported, phase.duplicates, phase.failed);
      // A finished run with any failure takes the attention tone instead of good.
      view.phaseTone = phase.failed == 0 ? Tone::good : Tone::attention;
      break;
    case Kind::failed:
      view.phaseText = phase.message;
      view.phaseTone = Tone::failure;
      break;
  }
  view.hintNeedsAssignment = state.needsAssignment;
  view.hint = state.needsAssignment ? kNeedsAssignmentHint : "→ " + state.assignmentLabel;
  view.buttonTitle = "Import " + countText(state.importCount, "photograph", "photographs");
  // Import needs something to import, no run in progress, a manuscript chosen and nothing
  // blocking, such as a missing pipeline.
  view.buttonEnabled =
      state.importCount > 0 && phase.kind != Kind::running && !state.needsAssignment && !state.importBlocked;
  return view;
}

}  // namespace orvale::app
