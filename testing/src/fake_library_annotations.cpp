// The fake library's routes for annotations of attachments and the writing side's topics.

#include <algorithm>

#include "fake_library_state.hpp"
#include "orvale/api/item_keys.hpp"

namespace orvale::testkit::fake_library {

namespace {

// Fakes the annotation routes below the attachments prefix and the topic list and creation routes,
// each run through guarded on the shared State. Annotations are kept in Library::annotations per
// attachment key as the Json objects a listing returns. Create stores that shape directly, while
// topics, update and delete find an entry by its "key" field. Every method registers the whole
// prefix, so each handler checks its own segment count and the "annotations" segment. Creation
// reads the connection from the body, the other routes from the query.
constexpr char kAttachmentsPrefix[] = "/api/library/attachments/";

// The attachment key and annotation key of ".../{attachment}/annotations/{annotation}[/tail]".
std::pair<std::string, std::string> annotationAddress(const Request& request, std::size_t segmentCount) {
  auto segments = segmentsAfter(request.path, kAttachmentsPrefix);
  // The size check comes first, so segments[1] and [2] are read only when present;
  // "A1/annotations/N1" with a count of 3 yields {A1, N1}.
  if (segments.size() != segmentCount || segments[1] != "annotations") throw Refusal{404, "Not Found"};
  return {segments[0], segments[2]};
}

// Indexing the map adds an empty list for an unseen attachment, so an unknown attachment and an
// unknown annotation end in the same 404.
Json& storedAnnotation(Library& library, const std::string& attachmentKey, const std::string& annotationKey) {
  for (auto& annotation : library.annotations[attachmentKey])
    if (annotation["key"] == annotationKey) return annotation;
  throw Refusal{404, "No such annotation."};
}

Response createAnnotation(const Request& request, State& state) {
  auto segments = segmentsAfter(request.path, kAttachmentsPrefix);
  if (segments.size() != 2 || segments[1] != "annotations") throw Refusal{404, "Not Found"};
  Json body = bodyOf(request);
  Library& library = state.library(bodyConnection(body));
  // A key given in the body is kept as it is; otherwise a new one is generated.
  const std::string key = body.contains("key") ? requiredText(body, "key") : api::ZoteroItemKey::make();
  const auto& rects = body.at("rects");
  // The page is the first rect's page, or 1 for an empty rects array; rects on pages 4 then 5
  // store page 4.
  const std::int64_t page = rects.empty() ? 1 : rects[0].at("page").get<std::int64_t>();
  library.annotations[segments[0]].push_back({{"key", key},
                                              {"type", body.at("annotation_type")},
                                              {"text", body.at("text")},
                                              {"comment", body.at("comment")},
                                              {"colour", body.at("colour")},
                                              {"pageLabel", body.at("page_label")},
                                              {"page", page},
                                              {"rects", rects},
                                              {"topicIds", body.at("topic_ids")}});
  return reply({{"created", key}, {"attachment_key", segments[0]}, {"page", page}, {"topicIds", body.at("topic_ids")}},
               201);
}

Response setTopics(const Request& request, State& state) {
  // PUT paths have four segments, as in "A1/annotations/N1/topics", and the new topic list
  // replaces the old one whole.
  auto [attachmentKey, annotationKey] = annotationAddress(request, 4);
  Json body = bodyOf(request);
  Json& annotation = storedAnnotation(state.library(queryConnection(request)), attachmentKey, annotationKey);
  annotation["topicIds"] = body.at("topic_ids");
  return reply({{"annotationKey", annotationKey}, {"topicIds", annotation["topicIds"]}});
}

Response updateAnnotation(const Request& request, State& state) {
  auto [attachmentKey, annotationKey] = annotationAddress(request, 3);
  Json body = bodyOf(request);
  Json& annotation = storedAnnotation(state.library(queryConnection(request)), attachmentKey, annotationKey);
  // Only fields present in the body change, and the reply echoes both as stored, so a colour-only
  // body still returns the old comment.
  if (body.contains("comment")) annotation["comment"] = requiredText(body, "comment");
  if (body.contains("colour")) annotation["colour"] = requiredText(body, "colour");
  return reply({{"updated", annotationKey}, {"comment", annotation["comment"]}, {"colour", annotation["colour"]}});
}

Response deleteAnnotation(const Request& request, State& state) {
  auto [attachmentKey, annotationKey] = annotationAddress(request, 3);
  auto& annotations = state.library(queryConnection(request)).annotations[attachmentKey];
  // erase_if returns how many entries it dropped, so zero becomes a 404, and every entry sharing
  // the key goes at once.
  if (!std::erase_if(annotations, [&](const Json& a) { return a["key"] == annotationKey; }))
    throw Refusal{404, "No such annotation."};
  return reply({{"deleted", annotationKey}});
}

Response listTopics(const Request& request, State& state) {
  return reply({{"topics", state.library(queryConnection(request)).topics}});
}

Response createTopic(const Request& request, State& state) {
  Json body = bodyOf(request);
  const std::string name = requiredText(body, "name");
  if (name.empty()) throw Refusal{422, "A topic needs a name."};
  Json topic{
      {"id", api::ZoteroItemKey::make()}, {"name", name}, {"slug", name}, {"autoLabel", false}, {"noteCount", 0}};
  state.library(queryConnection(request)).topics.push_back(topic);
  return reply(topic, 201);
}

}  // namespace

Response listAnnotations(const Request& request, State& state, const std::string& attachmentKey) {
  bool sized = false;
  for (const auto& item : request.query)
    if (item.name == "page_height") sized = !item.value.empty();
  if (!sized) throw Refusal{422, "\"page_height\" is required."};
  const auto& annotations = state.library(queryConnection(request)).annotations[attachmentKey];
  // An attachment with nothing stored lists with a count of 0, not a 404.
  return reply({{"attachment_key", attachmentKey}, {"count", annotations.size()}, {"annotations", annotations}});
}

void installAnnotationRoutes(FakeService& service, const std::shared_ptr<State>& state) {
  service.onPrefix("POST", kAttachmentsPrefix, guarded(state, createAnnotation));
  service.onPrefix("PUT", kAttachmentsPrefix, guarded(state, setTopics));
  service.onPrefix("PATCH", kAttachmentsPrefix, guarded(state, updateAnnotation));
  service.onPrefix("DELETE", kAttachmentsPrefix, guarded(state, deleteAnnotation));
  service.on("GET", "/api/write/topics", guarded(state, listTopics));
  service.on("POST", "/api/write/topics", guarded(state, createTopic));
}

}  // namespace orvale::testkit::fake_library
