/*
 * Wraps the annotation and topic endpoints. Each method builds a path, an optional connection
 * query and, for writes, a JSON body, then sends the request through the owning client and decodes
 * the reply into the named type with run. The small body structs hold only references to the
 * caller's arguments and are encoded immediately, so they never outlive the call that creates
 * them. All URL segments taken from caller input go through pathSegment before being joined.
 */
#include "connection_query.hpp"
#include "orvale/api/annotations.hpp"
#include "orvale/api/client.hpp"
#include "orvale/api/typed_runner.hpp"

namespace orvale::api {

using detail::appendConnection;
using detail::connectionQuery;

namespace {

// Holds a reference to the caller's vector; it is valid only because encodeJSON consumes the
// struct on the same line that builds it.
struct TopicIdsBody {
  const std::vector<std::string>& topicIds;
  void encode(JSONObjectWriter& w) const { w.write("topic_ids", topicIds); }
};

// writeIfPresent drops unset fields, so a change that only sets comment sends a body with no
// colour key at all, and a change with neither set encodes an empty object.
struct AnnotationChangeBody {
  const std::optional<std::string>& comment;
  const std::optional<std::string>& colour;
  void encode(JSONObjectWriter& w) const {
    w.writeIfPresent("comment", comment);
    w.writeIfPresent("colour", colour);
  }
};

struct TopicBody {
  const std::string& name;
  void encode(JSONObjectWriter& w) const { w.write("name", name); }
};

// The attachment key is passed through pathSegment before being inserted between the fixed prefix
// and the annotations suffix.
std::string annotationsPath(const std::string& attachmentKey) {
  return "/api/library/attachments/" + pathSegment(attachmentKey) + "/annotations";
}

// Builds on annotationsPath, so a single annotation's URL is the collection URL plus its own
// segment; the topics and update/delete calls all share this base.
std::string annotationPath(const std::string& attachmentKey, const std::string& annotationKey) {
  return annotationsPath(attachmentKey) + "/" + pathSegment(annotationKey);
}

}  // namespace

// Downcast to the concrete client; valid only when this endpoint object is part of an
// OrvaleClient, which is what gives these methods access to request and the runner.
OrvaleClient& AnnotationEndpoints::client() { return static_cast<OrvaleClient&>(*this); }

LibraryAnnotationsReply AnnotationEndpoints::attachmentAnnotations(const std::string& key, double pageHeight,
                                                                   const std::optional<std::string>& connectionId) {
  // page_height always comes first, sent as text from pageHeightText, so 792 travels as "792.0";
  // the connection id is appended after it only through appendConnection.
  QueryItems query{{"page_height", pageHeightText(pageHeight)}};
  appendConnection(query, connectionId);
  std::string path = annotationsPath(key);
  return run<LibraryAnnotationsReply>(client(), client().request("GET", path, {.query = std::move(query)}));
}

// No query is built here: any connection id travels inside the draft itself, where
// AnnotationDraftIn::encode writes it as connection_id.
AnnotationCreated AnnotationEndpoints::createAnnotation(const std::string& attachmentKey,
                                                        const AnnotationDraftIn& draft) {
  std::string body = encodeJSON(draft);
  std::string path = annotationsPath(attachmentKey);
  return run<AnnotationCreated>(client(), client().request("POST", path, {.body = std::move(body)}));
}

AnnotationTopicsReply AnnotationEndpoints::setAnnotationTopics(const std::string& attachmentKey,
                                                               const std::string& annotationKey,
                                                               const std::vector<std::string>& topicIds,
                                                               const std::optional<std::string>& connectionId) {
  QueryItems query = connectionQuery(connectionId);
  std::string body = encodeJSON(TopicIdsBody{topicIds});
  // Topic replacement targets a subresource of the annotation rather than the annotation URL used
  // by update and delete.
  std::string path = annotationPath(attachmentKey, annotationKey) + "/topics";
  return run<AnnotationTopicsReply>(
      client(), client().request("PUT", path, {.query = std::move(query), .body = std::move(body)}));
}

AnnotationUpdated AnnotationEndpoints::updateAnnotation(const std::string& attachmentKey,
                                                        const std::string& annotationKey,
                                                        const std::optional<std::string>& comment,
                                                        const std::optional<std::string>& colour,
                                                        const std::optional<std::string>& connectionId) {
  QueryItems query = connectionQuery(connectionId);
  std::string body = encodeJSON(AnnotationChangeBody{comment, colour});
  std::string path = annotationPath(attachmentKey, annotationKey);
  // PATCH carries only the fields present in the body, per AnnotationChangeBody.
  return run<AnnotationUpdated>(client(),
                                client().request("PATCH", path, {.query = std::move(query), .body = std::move(body)}));
}

AnnotationDeleted AnnotationEndpoints::deleteAnnotation(const std::string& attachmentKey,
                                                        const std::string& annotationKey,
                                                        const std::optional<std::string>& connectionId) {
  QueryItems query = connectionQuery(connectionId);
  std::string path = annotationPath(attachmentKey, annotationKey);
  return run<AnnotationDeleted>(client(), client().request("DELETE", path, {.query = std::move(query)}));
}

TopicsReply AnnotationEndpoints::topics(const std::optional<std::string>& connectionId) {
  // The query is built inline because nothing else is added to it, unlike attachmentAnnotations.
  return run<TopicsReply>(client(),
                          client().request("GET", "/api/write/topics", {.query = connectionQuery(connectionId)}));
}

TopicRow AnnotationEndpoints::createTopic(const std::string& name, const std::optional<std::string>& connectionId) {
  QueryItems query = connectionQuery(connectionId);
  std::string body = encodeJSON(TopicBody{name});
  return run<TopicRow>(
      client(), client().request("POST", "/api/write/topics", {.query = std::move(query), .body = std::move(body)}));
}

}  // namespace orvale::api
