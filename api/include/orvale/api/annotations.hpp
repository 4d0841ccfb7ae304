#pragma once

// Annotations on the pages of a library attachment, the service's short answers about them, the
// topics of the writing side, and the palette of highlight colours. Replies decode leniently
// (missing keys take defaults; a wrongly typed value fails the whole reply). Colours travel as
// free text; HighlightColour converts.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "orvale/api/json_coding_fwd.hpp"
#include "orvale/api/rects.hpp"

namespace orvale::api {

class OrvaleClient;

enum class HighlightColour { yellow, red, green, blue, purple };
std::string_view toRaw(HighlightColour colour);
// Exact: "#FF6666", "ff6666" and "" give none.
template <>
std::optional<HighlightColour> fromRaw<HighlightColour>(std::string_view raw);
std::string_view displayName(HighlightColour colour);
// The five in palette order.
const std::vector<HighlightColour>& allHighlightColours();
inline constexpr HighlightColour kDefaultHighlightColour = HighlightColour::yellow;

struct LibraryAnnotation {
  std::string key{};
  std::string type{};
  std::string text{};
  std::string comment{};
  std::string colour{};
  std::string pageLabel{};
  std::int64_t page = 1;
  std::vector<OrvaleRect> rects{};
  std::string sortIndex{};
  std::vector<std::string> tags{};
  std::vector<std::string> topicIds{};

  const std::string& id() const { return key; }

  static LibraryAnnotation decode(const JSONObjectReader& r);
  void encode(JSONObjectWriter& w) const;
  bool operator==(const LibraryAnnotation&) const = default;
};

struct LibraryAnnotationsReply {
  std::string attachmentKey{};
  // As sent; the number of annotations when missing.
  std::int64_t count = 0;
  std::vector<LibraryAnnotation> annotations{};

  static LibraryAnnotationsReply decode(const JSONObjectReader& r);
  void encode(JSONObjectWriter& w) const;
  bool operator==(const LibraryAnnotationsReply&) const = default;
};

// A new annotation. Encoding fails (EncodingError) on a page height or coordinate that is not finite.
struct AnnotationDraftIn {
  std::vector<OrvaleRect> rects{};
  double pageHeight = 0;
  std::string text{};
  std::string comment{};
  std::string colour{};
  std::string annotationType{};
  std::string pageLabel{};
  std::vector<std::string> topicIds{};
  std::optional<std::string> connectionId{};
  std::optional<std::string> key{};

  static AnnotationDraftIn decode(const JSONObjectReader& r);
  void encode(JSONObjectWriter& w) const;
  bool operator==(const AnnotationDraftIn&) const = default;
};

struct AnnotationCreated {
  std::string created{};
  std::string attachmentKey{};
  std::int64_t page = 1;
  std::vector<std::string> topicIds{};

  static AnnotationCreated decode(const JSONObjectReader& r);
  void encode(JSONObjectWriter& w) const;
  bool operator==(const AnnotationCreated&) const = default;
};

struct AnnotationTopicsReply {
  std::string annotationKey{};
  std::vector<std::string> topicIds{};

  static AnnotationTopicsReply decode(const JSONObjectReader& r);
  void encode(JSONObjectWriter& w) const;
  bool operator==(const AnnotationTopicsReply&) const = default;
};

struct AnnotationUpdated {
  std::string updated{};
  std::string comment{};
  std::string colour{};

  static AnnotationUpdated decode(const JSONObjectReader& r);
  void encode(JSONObjectWriter& w) const;
  bool operator==(const AnnotationUpdated&) const = default;
};

// The one strict answer: "deleted" is required.
struct AnnotationDeleted {
  std::string deleted{};

  static AnnotationDeleted decode(const JSONObjectReader& r);
  void encode(JSONObjectWriter& w) const;
  bool operator==(const AnnotationDeleted&) const = default;
};

struct TopicRow {
  std::string id{};
  std::string name{};
  std::string slug{};
  std::string description{};
  std::string source{};
  std::string documentId{};
  std::string nodeId{};
  std::optional<double> threshold{};
  bool autoLabel = false;
  std::optional<std::string> updatedAt{};
  std::optional<std::int64_t> noteCount{};

  static TopicRow decode(const JSONObjectReader& r);
  void encode(JSONObjectWriter& w) const;
  bool operator==(const TopicRow&) const = default;
};

struct TopicsReply {
  std::vector<TopicRow> topics{};

  static TopicsReply decode(const JSONObjectReader& r);
  void encode(JSONObjectWriter& w) const;
  bool operator==(const TopicsReply&) const = default;
};

// "page_height" as sent: the shortest text in fixed notation (never an exponent) that reads back
// as the same double, whole numbers with one fractional digit ("792.0", "100000.0", "0.0001");
// "nan", "inf" and "-inf" for values that are not finite.
std::string pageHeightText(double pageHeight);

class AnnotationEndpoints {
 public:
  LibraryAnnotationsReply attachmentAnnotations(const std::string& key, double pageHeight,
                                                const std::optional<std::string>& connectionId = std::nullopt);
  // The connection travels in the draft; the request has no query.
  AnnotationCreated createAnnotation(const std::string& attachmentKey, const AnnotationDraftIn& draft);
  AnnotationTopicsReply setAnnotationTopics(const std::string& attachmentKey, const std::string& annotationKey,
                                            const std::vector<std::string>& topicIds,
                                            const std::optional<std::string>& connectionId = std::nullopt);
  // Only what is given is sent; with neither, the body is {}.
  AnnotationUpdated updateAnnotation(const std::string& attachmentKey, const std::string& annotationKey,
                                     const std::optional<std::string>& comment,
                                     const std::optional<std::string>& colour,
                                     const std::optional<std::string>& connectionId = std::nullopt);
  AnnotationDeleted deleteAnnotation(const std::string& attachmentKey, const std::string& annotationKey,
                                     const std::optional<std::string>& connectionId = std::nullopt);
  TopicsReply topics(const std::optional<std::string>& connectionId = std::nullopt);
  // The name goes untrimmed.
  TopicRow createTopic(const std::string& name, const std::optional<std::string>& connectionId = std::nullopt);

 private:
  OrvaleClient& client();
};

}  // namespace orvale::api
