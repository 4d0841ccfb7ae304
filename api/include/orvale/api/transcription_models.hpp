#pragma once

// The transcription of one manuscript source as the service and its callers exchange it: pages
// (one per canvas), their lines with text, geometry, uncertain stretches and marks, the text
// types a transcription declares, the state reply and the snapshots. Offsets into a line's text
// count Unicode scalar values from 0, the end exclusive. Every field is filled with the value a
// missing or null key decodes to, so a value built in code starts as decoding "{}" would.

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "orvale/api/json_coding_fwd.hpp"

namespace orvale::api {

// Which reading of a line to show (transcription_reading.hpp).
enum class TranscriptionReadingStyle { diplomatic, expanded };
struct TranscriptionTextRun;

// A point of a baseline or an outline: x and y first; further numbers are kept as they came.
using TranscriptionPoint = std::vector<double>;

// An uncertain stretch of a line's text with its candidate readings.
struct ReadingAlternative {
  std::int64_t start = 0;
  std::int64_t end = 0;
  std::vector<std::string> options{};

  static ReadingAlternative decode(const JSONObjectReader& r);
  void encode(JSONObjectWriter& w) const;
  bool operator==(const ReadingAlternative&) const = default;
};

// A text type (zone kind) a transcription declares.
struct TranscriptionTextType {
  std::string id{};
  std::string name{};
  std::string description{};
  std::string source{};

  static TranscriptionTextType decode(const JSONObjectReader& r);
  void encode(JSONObjectWriter& w) const;
  bool operator==(const TranscriptionTextType&) const = default;
};

// A mark over a stretch of a line, counted in the scalars of its reading ("diplomatic": the
// line's text; any other reading, such as "expanded", its own text).
struct TranscriptionAnnotation {
  std::string id{};
  std::string kind{};
  std::string reading{};
  std::int64_t start = 0;
  std::int64_t end = 0;
  std::optional<std::string> typeId{};
  std::string source{};
  // Set when an edit of the text may have moved the mark off its stretch.
  std::optional<bool> needsReview{};

  static TranscriptionAnnotation decode(const JSONObjectReader& r);
  void encode(JSONObjectWriter& w) const;
  bool operator==(const TranscriptionAnnotation&) const = default;
};

// An identified sub-area of a line.
struct TranscriptionRegion {
  std::string id{};
  std::vector<TranscriptionPoint> baseline{};
  std::vector<TranscriptionPoint> boundary{};

  static TranscriptionRegion decode(const JSONObjectReader& r);
  void encode(JSONObjectWriter& w) const;
  bool operator==(const TranscriptionRegion&) const = default;
};

// One line of a page. A line built in code has the type "MainZone" whatever zone type is set
// afterwards; only decoding lets a missing "typeId" follow "zoneType".
struct TranscriptionLine {
  std::string id{};
  std::int64_t order = 0;
  // The diplomatic text, as written.
  std::string text{};
  std::vector<TranscriptionPoint> baseline{};
  std::vector<TranscriptionPoint> boundary{};
  std::optional<double> confidence{};
  // "user" for text typed or changed by the user, an engine name otherwise.
  std::string source = "user";
  std::vector<ReadingAlternative> alternatives{};
  std::string expandedText{};
  std::string expandedSource = "kraken";
  std::string zoneType = "MainZone";
  std::string zoneSource = "kraken";
  std::string typeId = "MainZone";
  std::int64_t column = 0;
  std::vector<TranscriptionAnnotation> annotations{};
  std::vector<TranscriptionRegion> regions{};
  std::optional<bool> needsReview{};

  // The line with the stretch of alternatives[index] replaced by `option` (any text, not only
  // one of the alternative's options). Diplomatic marks after the stretch move with the text;
  // marks overlapping it are stretched over it and flagged for review; marks left empty go.
  // The applied alternative and those overlapping the stretch go, later ones move. The source
  // becomes "user". An index or stretch that does not fit the text returns the line unchanged.
  TranscriptionLine applying(std::int64_t index, std::string_view option) const;

  // Reading text (transcription_reading.hpp): the text type, the reading actually shown for a
  // requested style, its text, the text cut at the marks of that reading into runs, and the
  // text left when the runs of types not in `visible` are hidden. Cutting throws past the limits
  // on a line's marks (kMaximumMarksPerLine).
  std::string effectiveTypeId() const;
  TranscriptionReadingStyle effectiveStyle(TranscriptionReadingStyle style) const;
  const std::string& readingText(TranscriptionReadingStyle style) const;
  std::vector<TranscriptionTextRun> textRuns(TranscriptionReadingStyle style) const;
  std::string visibleText(TranscriptionReadingStyle style, const std::set<std::string>& visible) const;

  static TranscriptionLine decode(const JSONObjectReader& r);
  void encode(JSONObjectWriter& w) const;
  bool operator==(const TranscriptionLine&) const = default;
};

// The transcription of one canvas, identified by it.
struct TranscriptionPage {
  // Zero-based number of the canvas in the source's facsimile.
  std::int64_t canvas = 0;
  // Decoded without a label: the canvas number plus one, in decimal.
  std::string label{};
  std::int64_t width = 0;
  std::int64_t height = 0;
  std::vector<TranscriptionLine> lines{};

  // The lines in reading order: by column, then top, then order, then id (transcription_reading.hpp).
  std::vector<TranscriptionLine> orderedLines() const;

  static TranscriptionPage decode(const JSONObjectReader& r);
  void encode(JSONObjectWriter& w) const;
  bool operator==(const TranscriptionPage&) const = default;
};

// The label of a page without one: "1" for canvas 0; never overflows.
std::string defaultPageLabel(std::int64_t canvas);

// The transcription of one source of a library item.
struct ManuscriptTranscription {
  std::string id{};
  std::string itemKey{};
  std::string sourceKey{};
  std::string status = "draft";
  std::string source = "user";
  std::vector<TranscriptionPage> pages{};
  // The service's revision number; saves carry it.
  std::int64_t version = 0;
  std::optional<std::string> error{};
  std::optional<std::string> createdAt{};
  std::optional<std::string> updatedAt{};
  std::vector<TranscriptionTextType> textTypes{};
  std::string readingStyle = "diplomatic";
  std::string rulesText{};

  static ManuscriptTranscription decode(const JSONObjectReader& r);
  void encode(JSONObjectWriter& w) const;
  bool operator==(const ManuscriptTranscription&) const = default;
};

// The conventions that govern reading a hand (reply only).
struct HandConventions {
  std::optional<std::string> manuscriptId{};
  std::string language{};
  std::string period{};
  bool printed = false;

  static HandConventions decode(const JSONObjectReader& r);
  bool operator==(const HandConventions&) const = default;
};

// The transcription state of a source (reply only).
struct TranscriptionState {
  bool krakenAvailable = false;
  bool visionAvailable = false;
  std::optional<std::string> selectedModel{};
  // None when no transcription exists yet.
  std::optional<ManuscriptTranscription> transcription{};
  std::optional<HandConventions> conventions{};
  // Folio labels of the source's canvases; none where a canvas has no label.
  std::optional<std::vector<std::optional<std::string>>> canvasFolios{};

  static TranscriptionState decode(const JSONObjectReader& r);
};

// A snapshot as listed; every key but "createdAt" is required.
struct TranscriptionSnapshot {
  std::string id{};
  std::int64_t version = 0;
  std::string label{};
  std::string source{};
  std::optional<std::string> createdAt{};

  static TranscriptionSnapshot decode(const JSONObjectReader& r);
  void encode(JSONObjectWriter& w) const;
  bool operator==(const TranscriptionSnapshot&) const = default;
};

// One snapshot with its content; only "id" is required.
struct TranscriptionSnapshotDetail {
  std::string id{};
  std::int64_t version = 0;
  std::string label{};
  std::string source = "user";
  std::optional<std::string> createdAt{};
  std::vector<TranscriptionPage> pages{};
  std::vector<TranscriptionTextType> textTypes{};

  static TranscriptionSnapshotDetail decode(const JSONObjectReader& r);
  void encode(JSONObjectWriter& w) const;
  bool operator==(const TranscriptionSnapshotDetail&) const = default;
};

}  // namespace orvale::api
