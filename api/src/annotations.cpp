/*
 * Defines the wire coding for annotation and topic types plus helpers for highlight colours and
 * page heights. Colour helpers share one table keyed by the enum, so toRaw and displayName index
 * by the enum's integer value while fromRaw searches linearly. Each type's decode reads keys with
 * required, defaulted or optional, and its encode writes the same key names back, so a decoded
 * value re-encodes under the keys it was read from. Key spelling varies per type, mixing
 * snake_case and camelCase, and must be kept exactly as written.
 */
#include "orvale/api/annotations.hpp"

#include <array>
#include <charconv>
#include <cmath>

#include "orvale/api/json_coding.hpp"

namespace orvale::api {

namespace {

// toRaw indexes this array by the enum's integer value, so the entries must stay in the enum's
// declared order; fromRaw scans it, so raw strings must also be unique.
constexpr std::array<std::pair<HighlightColour, std::string_view>, 5> kHighlightRaw{{
    {HighlightColour::yellow, "#ffd400"},
    {HighlightColour::red, "#ff6666"},
    {HighlightColour::green, "#5fb236"},
    {HighlightColour::blue, "#2ea8e5"},
    {HighlightColour::purple, "#a28ae5"},
}};

}  // namespace

std::string_view toRaw(HighlightColour colour) { return kHighlightRaw[static_cast<std::size_t>(colour)].second; }

template <>
std::optional<HighlightColour> fromRaw<HighlightColour>(std::string_view raw) {
  for (const auto& [colour, text] : kHighlightRaw)
    if (text == raw) return colour;
  return std::nullopt;
}

std::string_view displayName(HighlightColour colour) {
  // Indexed the same way as kHighlightRaw, so this list must follow the same enum order.
  static constexpr std::array<std::string_view, 5> names{"Yellow", "Red", "Green", "Blue", "Purple"};
  return names[static_cast<std::size_t>(colour)];
}

const std::vector<HighlightColour>& allHighlightColours() {
  // Built once on the first call from the table's order; later calls return a reference to the
  // same vector.
  static const std::vector<HighlightColour> colours = [] {
    std::vector<HighlightColour> out;
    for (const auto& entry : kHighlightRaw) out.push_back(entry.first);
    return out;
  }();
  return colours;
}

std::string pageHeightText(double pageHeight) {
  // Non-finite values get fixed tokens before formatting, so the fixed-notation path below only
  // ever sees finite numbers.
  if (std::isnan(pageHeight)) return "nan";
  if (std::isinf(pageHeight)) return pageHeight > 0 ? "inf" : "-inf";
  // Fixed notation, never an exponent: the largest double has 309 integer digits, the smallest
  // 324 after the point.
  std::array<char, 400> buffer;
  auto [end, error] = std::to_chars(buffer.data(), buffer.data() + buffer.size(), pageHeight, std::chars_format::fixed);
  std::string text(buffer.data(), end);
  // Shortest fixed output omits the point for whole numbers, so 792 becomes "792" and then
  // "792.0", while 841.89 is returned unchanged.
  if (text.find('.') == std::string::npos) text += ".0";
  return text;
}

LibraryAnnotation LibraryAnnotation::decode(const JSONObjectReader& r) {
  // Missing string and string-list fields fall back to empty values, so only key is mandatory for
  // an annotation.
  auto text = [&](const char* key) { return r.defaulted<std::string>(key, ""); };
  auto texts = [&](const char* key) { return r.defaulted<std::vector<std::string>>(key, {}); };
  return {
      .key = r.required<std::string>("key"),
      .type = text("type"),
      .text = text("text"),
      .comment = text("comment"),
      .colour = text("colour"),
      .pageLabel = text("pageLabel"),
      .page = r.defaulted<std::int64_t>("page", 1),
      .rects = r.defaulted<std::vector<OrvaleRect>>("rects", {}),
      .sortIndex = text("sortIndex"),
      .tags = texts("tags"),
      .topicIds = texts("topicIds"),
  };
}

void LibraryAnnotation::encode(JSONObjectWriter& w) const {
  w.write("key", key);
  w.write("type", type);
  w.write("text", text);
  w.write("comment", comment);
  w.write("colour", colour);
  w.write("pageLabel", pageLabel);
  w.write("page", page);
  w.write("rects", rects);
  w.write("sortIndex", sortIndex);
  w.write("tags", tags);
  w.write("topicIds", topicIds);
}

LibraryAnnotationsReply LibraryAnnotationsReply::decode(const JSONObjectReader& r) {
  std::string attachmentKey = r.defaulted<std::string>("attachment_key", "");
  // Annotations are decoded before count because the default for count is their number: a reply
  // without count but with three annotations gets count 3.
  auto annotations = r.defaulted<std::vector<LibraryAnnotation>>("annotations", {});
  const auto count = r.defaulted<std::int64_t>("count", static_cast<std::int64_t>(annotations.size()));
  return {std::move(attachmentKey), count, std::move(annotations)};
}

void LibraryAnnotationsReply::encode(JSONObjectWriter& w) const {
  w.write("attachment_key", attachmentKey);
  w.write("count", count);
  w.write("annotations", annotations);
}

AnnotationDraftIn AnnotationDraftIn::decode(const JSONObjectReader& r) {
  // Every draft field is required on decode; only connection_id and key may be absent, matching
  // the two writeIfPresent calls in encode.
  return {
      .rects = r.required<std::vector<OrvaleRect>>("rects"),
      .pageHeight = r.required<double>("page_height"),
      .text = r.required<std::string>("text"),
      .comment = r.required<std::string>("comment"),
      .colour = r.required<std::string>("colour"),
      .annotationType = r.required<std::string>("annotation_type"),
      .pageLabel = r.required<std::string>("page_label"),
      .topicIds = r.required<std::vector<std::string>>("topic_ids"),
      .connectionId = r.optional<std::string>("connection_id"),
      .key = r.optional<std::string>("key"),
  };
}

void AnnotationDraftIn::encode(JSONObjectWriter& w) const {
  w.write("rects", rects);
  w.write("page_height", pageHeight);
  w.write("text", text);
  w.write("comment", comment);
  w.write("colour", colour);
  w.write("annotation_type", annotationType);
  w.write("page_label", pageLabel);
  w.write("topic_ids", topicIds);
  w.writeIfPresent("connection_id", connectionId);
  w.writeIfPresent("key", key);
}

AnnotationCreated AnnotationCreated::decode(const JSONObjectReader& r) {
  // Positional initialisation: the argument order must match the member order of
  // AnnotationCreated, and page again defaults to 1.
  return {r.defaulted<std::string>("created", ""), r.defaulted<std::string>("attachment_key", ""),
          r.defaulted<std::int64_t>("page", 1), r.defaulted<std::vector<std::string>>("topicIds", {})};
}

void AnnotationCreated::encode(JSONObjectWriter& w) const {
  w.write("created", created);
  w.write("attachment_key", attachmentKey);
  w.write("page", page);
  w.write("topicIds", topicIds);
}

AnnotationTopicsReply AnnotationTopicsReply::decode(const JSONObjectReader& r) {
  return {r.defaulted<std::string>("annotationKey", ""), r.defaulted<std::vector<std::string>>("topicIds", {})};
}

void AnnotationTopicsReply::encode(JSONObjectWriter& w) const {
  w.write("annotationKey", annotationKey);
  w.write("topicIds", topicIds);
}

AnnotationUpdated AnnotationUpdated::decode(const JSONObjectReader& r) {
  return {r.defaulted<std::string>("updated", ""), r.defaulted<std::string>("comment", ""),
          r.defaulted<std::string>("colour", "")};
}

void AnnotationUpdated::encode(JSONObjectWriter& w) const {
  w.write("updated", updated);
  w.write("comment", comment);
  w.write("colour", colour);
}

// Unlike the other replies, a deletion reply without deleted is not defaulted but read as
// required.
AnnotationDeleted AnnotationDeleted::decode(const JSONObjectReader& r) { return {r.required<std::string>("deleted")}; }

void AnnotationDeleted::encode(JSONObjectWriter& w) const { w.write("deleted", deleted); }

TopicRow TopicRow::decode(const JSONObjectReader& r) {
  auto text = [&](const char* key) { return r.defaulted<std::string>(key, ""); };
  return {
      .id = text("id"),
      .name = text("name"),
      .slug = text("slug"),
      .description = text("description"),
      .source = text("source"),
      .documentId = text("documentId"),
      .nodeId = text("nodeId"),
      .threshold = r.optional<double>("threshold"),
      .autoLabel = r.defaulted<bool>("autoLabel", false),
      .updatedAt = r.optional<std::string>("updatedAt"),
      .noteCount = r.optional<std::int64_t>("noteCount"),
  };
}

void TopicRow::encode(JSONObjectWriter& w) const {
  w.write("id", id);
  w.write("name", name);
  w.write("slug", slug);
  w.write("description", description);
  w.write("source", source);
  w.write("documentId", documentId);
  w.write("nodeId", nodeId);
  w.writeIfPresent("threshold", threshold);
  w.write("autoLabel", autoLabel);
  w.writeIfPresent("updatedAt", updatedAt);
  w.writeIfPresent("noteCount", noteCount);
}

TopicsReply TopicsReply::decode(const JSONObjectReader& r) {
  // A missing topics key decodes as an empty list rather than failing.
  return {r.defaulted<std::vector<TopicRow>>("topics", {})};
}

void TopicsReply::encode(JSONObjectWriter& w) const { w.write("topics", topics); }

}  // namespace orvale::api
