/*
 * Converts the transcription data types to and from JSON through JSONObjectReader and
 * JSONObjectWriter. Each decoder chooses, key by key, between required (decoding fails when the
 * key is missing), defaulted (a fixed fallback value) and optional (the field stays empty).
 * Encoders write each field under the key it was read from; optional fields are written only when
 * present. Defaults therefore come back out on encoding: a line decoded without "source" is
 * written with "user". HandConventions and TranscriptionState have only decoders here, and the
 * snapshot request and list types in transcription.cpp decode and encode through these methods.
 */
#include "orvale/api/transcription_models.hpp"

#include <limits>

#include "orvale/api/json_coding.hpp"

namespace orvale::api {

namespace {

using TranscriptionPoints = std::vector<TranscriptionPoint>;

}  // namespace

// All three keys are required. start and end are taken as given, and the line edit checks them
// before using them.
ReadingAlternative ReadingAlternative::decode(const JSONObjectReader& r) {
  return {
      .start = r.required<std::int64_t>("start"),
      .end = r.required<std::int64_t>("end"),
      .options = r.required<std::vector<std::string>>("options"),
  };
}

void ReadingAlternative::encode(JSONObjectWriter& w) const {
  w.write("start", start);
  w.write("end", end);
  w.write("options", options);
}

// Every key is required, so a text type with a missing field makes the whole decode fail.
TranscriptionTextType TranscriptionTextType::decode(const JSONObjectReader& r) {
  return {
      .id = r.required<std::string>("id"),
      .name = r.required<std::string>("name"),
      .description = r.required<std::string>("description"),
      .source = r.required<std::string>("source"),
  };
}

void TranscriptionTextType::encode(JSONObjectWriter& w) const {
  w.write("id", id);
  w.write("name", name);
  w.write("description", description);
  w.write("source", source);
}

// typeId and needsReview are optional, and encode omits them when they are absent, so a missing
// key stays missing on the way back out.
TranscriptionAnnotation TranscriptionAnnotation::decode(const JSONObjectReader& r) {
  return {
      .id = r.required<std::string>("id"),
      .kind = r.required<std::string>("kind"),
      .reading = r.required<std::string>("reading"),
      .start = r.required<std::int64_t>("start"),
      .end = r.required<std::int64_t>("end"),
      .typeId = r.optional<std::string>("typeId"),
      .source = r.required<std::string>("source"),
      .needsReview = r.optional<bool>("needsReview"),
  };
}

void TranscriptionAnnotation::encode(JSONObjectWriter& w) const {
  w.write("id", id);
  w.write("kind", kind);
  w.write("reading", reading);
  w.write("start", start);
  w.write("end", end);
  w.writeIfPresent("typeId", typeId);
  w.write("source", source);
  w.writeIfPresent("needsReview", needsReview);
}

// Both point lists are required here, while a line falls back to empty lists.
TranscriptionRegion TranscriptionRegion::decode(const JSONObjectReader& r) {
  return {
      .id = r.required<std::string>("id"),
      .baseline = r.required<TranscriptionPoints>("baseline"),
      .boundary = r.required<TranscriptionPoints>("boundary"),
  };
}

void TranscriptionRegion::encode(JSONObjectWriter& w) const {
  w.write("id", id);
  w.write("baseline", baseline);
  w.write("boundary", boundary);
}

TranscriptionLine TranscriptionLine::decode(const JSONObjectReader& r) {
  // Read in the order of the fields, so "typeId" can fall back to the zone type just read.
  TranscriptionLine line;
  line.id = r.required<std::string>("id");
  // A missing order becomes 0, so lines that lack it tie on order.
  line.order = r.defaulted<std::int64_t>("order", 0);
  line.text = r.defaulted<std::string>("text", "");
  line.baseline = r.defaulted<TranscriptionPoints>("baseline", {});
  line.boundary = r.defaulted<TranscriptionPoints>("boundary", {});
  line.confidence = r.optional<double>("confidence");
  // A line with no source counts as entered by the user.
  line.source = r.defaulted<std::string>("source", "user");
  line.alternatives = r.defaulted<std::vector<ReadingAlternative>>("alternatives", {});
  line.expandedText = r.defaulted<std::string>("expandedText", "");
  // Recognition-produced fields default to "kraken" as their source.
  line.expandedSource = r.defaulted<std::string>("expandedSource", "kraken");
  line.zoneType = r.defaulted<std::string>("zoneType", "MainZone");
  line.zoneSource = r.defaulted<std::string>("zoneSource", "kraken");
  // Reads zoneType first so it can serve as the fallback: a line with neither key gets typeId
  // "MainZone".
  line.typeId = r.defaulted<std::string>("typeId", line.zoneType);
  line.column = r.defaulted<std::int64_t>("column", 0);
  line.annotations = r.defaulted<std::vector<TranscriptionAnnotation>>("annotations", {});
  line.regions = r.defaulted<std::vector<TranscriptionRegion>>("regions", {});
  line.needsReview = r.optional<bool>("needsReview");
  return line;
}

// Writes every field, defaults included, so a round trip adds any keys the input left out. Only
// confidence and needsReview can be left out.
void TranscriptionLine::encode(JSONObjectWriter& w) const {
  w.write("id", id);
  w.write("order", order);
  w.write("text", text);
  w.write("baseline", baseline);
  w.write("boundary", boundary);
  w.writeIfPresent("confidence", confidence);
  w.write("source", source);
  w.write("alternatives", alternatives);
  w.write("expandedText", expandedText);
  w.write("expandedSource", expandedSource);
  w.write("zoneType", zoneType);
  w.write("zoneSource", zoneSource);
  w.write("typeId", typeId);
  w.write("column", column);
  w.write("annotations", annotations);
  w.write("regions", regions);
  w.writeIfPresent("needsReview", needsReview);
}

std::string defaultPageLabel(std::int64_t canvas) {
  // The label is text, so the last canvas gets the number one past the integer range.
  if (canvas == std::numeric_limits<std::int64_t>::max()) return std::to_string(static_cast<std::uint64_t>(canvas) + 1);
  // Canvases count from zero and labels from one: canvas 4 is labelled "5".
  return std::to_string(canvas + 1);
}

TranscriptionPage TranscriptionPage::decode(const JSONObjectReader& r) {
  TranscriptionPage page;
  // Read first because the default label is derived from it: canvas 2 with no "label" gets "3".
  page.canvas = r.required<std::int64_t>("canvas");
  page.label = r.defaulted<std::string>("label", defaultPageLabel(page.canvas));
  // Unknown size defaults to 0 by 0.
  page.width = r.defaulted<std::int64_t>("width", 0);
  page.height = r.defaulted<std::int64_t>("height", 0);
  page.lines = r.defaulted<std::vector<TranscriptionLine>>("lines", {});
  return page;
}

void TranscriptionPage::encode(JSONObjectWriter& w) const {
  w.write("canvas", canvas);
  w.write("label", label);
  w.write("width", width);
  w.write("height", height);
  w.write("lines", lines);
}

ManuscriptTranscription ManuscriptTranscription::decode(const JSONObjectReader& r) {
  // The service's decoding order (the first failure is the one reported) differs from the
  // field order, which is the encoding order.
  ManuscriptTranscription t;
  // Only the id is required. Every other key falls back to a default or stays empty.
  t.id = r.required<std::string>("id");
  t.itemKey = r.defaulted<std::string>("itemKey", "");
  t.sourceKey = r.defaulted<std::string>("sourceKey", "");
  t.status = r.defaulted<std::string>("status", "draft");
  t.source = r.defaulted<std::string>("source", "user");
  t.pages = r.defaulted<std::vector<TranscriptionPage>>("pages", {});
  t.textTypes = r.defaulted<std::vector<TranscriptionTextType>>("textTypes", {});
  t.readingStyle = r.defaulted<std::string>("readingStyle", "diplomatic");
  t.rulesText = r.defaulted<std::string>("rulesText", "");
  // A missing version reads as 0.
  t.version = r.defaulted<std::int64_t>("version", 0);
  t.error = r.optional<std::string>("error");
  t.createdAt = r.optional<std::string>("createdAt");
  t.updatedAt = r.optional<std::string>("updatedAt");
  return t;
}

void ManuscriptTranscription::encode(JSONObjectWriter& w) const {
  w.write("id", id);
  w.write("itemKey", itemKey);
  w.write("sourceKey", sourceKey);
  w.write("status", status);
  w.write("source", source);
  w.write("pages", pages);
  // Written after pages, and textTypes, readingStyle and rulesText come last. This follows the
  // field order, not the decode order.
  w.write("version", version);
  w.writeIfPresent("error", error);
  w.writeIfPresent("createdAt", createdAt);
  w.writeIfPresent("updatedAt", updatedAt);
  w.write("textTypes", textTypes);
  w.write("readingStyle", readingStyle);
  w.write("rulesText", rulesText);
}

// Decode only. A missing language or period is an empty string, and a missing printed flag is
// false.
HandConventions HandConventions::decode(const JSONObjectReader& r) {
  return {
      .manuscriptId = r.optional<std::string>("manuscriptId"),
      .language = r.defaulted<std::string>("language", ""),
      .period = r.defaulted<std::string>("period", ""),
      .printed = r.defaulted<bool>("printed", false),
  };
}

TranscriptionState TranscriptionState::decode(const JSONObjectReader& r) {
  return {
      .krakenAvailable = r.defaulted<bool>("krakenAvailable", false),
      .visionAvailable = r.defaulted<bool>("visionAvailable", false),
      .selectedModel = r.optional<std::string>("selectedModel"),
      .transcription = r.optional<ManuscriptTranscription>("transcription"),
      .conventions = r.optional<HandConventions>("conventions"),
      .canvasFolios = r.optional<std::vector<std::optional<std::string>>>("canvasFolios"),
  };
}

// Summary form: everything except createdAt is required. The detail form below defaults the same
// keys instead.
TranscriptionSnapshot TranscriptionSnapshot::decode(const JSONObjectReader& r) {
  return {
      .id = r.required<std::string>("id"),
      .version = r.required<std::int64_t>("version"),
      .label = r.required<std::string>("label"),
      .source = r.required<std::string>("source"),
      .createdAt = r.optional<std::string>("createdAt"),
  };
}

void TranscriptionSnapshot::encode(JSONObjectWriter& w) const {
  w.write("id", id);
  w.write("version", version);
  w.write("label", label);
  w.write("source", source);
  w.writeIfPresent("createdAt", createdAt);
}

TranscriptionSnapshotDetail TranscriptionSnapshotDetail::decode(const JSONObjectReader& r) {
  return {
      .id = r.required<std::string>("id"),
      .version = r.defaulted<std::int64_t>("version", 0),
      .label = r.defaulted<std::string>("label", ""),
      .source = r.defaulted<std::string>("source", "user"),
      .createdAt = r.optional<std::string>("createdAt"),
      .pages = r.defaulted<std::vector<TranscriptionPage>>("pages", {}),
      .textTypes = r.defaulted<std::vector<TranscriptionTextType>>("textTypes", {}),
  };
}

// Same keys as the summary, followed by the pages and text types.
void TranscriptionSnapshotDetail::encode(JSONObjectWriter& w) const {
  w.write("id", id);
  w.write("version", version);
  w.write("label", label);
  w.write("source", source);
  w.writeIfPresent("createdAt", createdAt);
  w.write("pages", pages);
  w.write("textTypes", textTypes);
}

}  // namespace orvale::api
