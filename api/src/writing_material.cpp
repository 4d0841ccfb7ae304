/*
 * Client calls that gather writing material from the service. The context and desk calls are POSTs
 * that send a JSON body and wait with a longer idle time-out. The note, item, search and mention
 * lookups are GETs whose query items end with the optional connection. Bodies are small structs of
 * references encoded at once, and each reply is decoded with run into a model type; sectionNotes
 * and itemNotes keep only the notes of a WriteNotesSearch.
 */
#include "orvale/api/writing_material.hpp"

#include "connection_query.hpp"
#include "orvale/api/client.hpp"
#include "orvale/api/json_coding.hpp"
#include "orvale/api/typed_runner.hpp"

namespace orvale::api {

namespace {

// Gathering material waits on the service's searches: a longer idle time-out than the default.
constexpr double kWritingMaterialTimeout = 45;

// Holds references into the caller's arguments, and only limit and discover are copied, so an
// instance must not outlive the call that builds it.
struct WriteContextBody {
  const std::string& documentId;
  const std::string& nodeId;
  const std::string& prose;
  const std::string& selection;
  const std::string& itemKey;
  std::int64_t limit;
  bool discover;

  void encode(JSONObjectWriter& w) const {
    w.write("documentId", documentId);
    w.write("nodeId", nodeId);
    w.write("prose", prose);
    w.write("selection", selection);
    w.write("itemKey", itemKey);
    w.write("limit", limit);
    w.write("discover", discover);
  }
};

// The context's body without itemKey and discover.
struct WritingDeskBody {
  const std::string& documentId;
  const std::string& nodeId;
  const std::string& prose;
  const std::string& selection;
  std::int64_t limit;

  void encode(JSONObjectWriter& w) const {
    w.write("documentId", documentId);
    w.write("nodeId", nodeId);
    w.write("prose", prose);
    w.write("selection", selection);
    w.write("limit", limit);
  }
};

// A lookup's own query items, then the connection.
QueryItems writingQuery(QueryItems items, const std::optional<std::string>& connectionId) {
  // items is taken by value, so appending changes only the copy that is returned.
  detail::appendConnection(items, connectionId);
  return items;
}

}  // namespace

// An unchecked downcast, valid only when the endpoints are a base of OrvaleClient.
OrvaleClient& WritingMaterialEndpoints::client() { return static_cast<OrvaleClient&>(*this); }

WriteContext WritingMaterialEndpoints::writeContext(const std::string& documentId, const std::string& nodeId,
                                                    const std::string& prose, const std::string& selection,
                                                    const std::string& itemKey, std::int64_t limit, bool discover,
                                                    const std::optional<std::string>& connectionId) {
  // Encoded first: text that cannot be sent fails before the token is asked.
  std::string body = encodeJSON(WriteContextBody{documentId, nodeId, prose, selection, itemKey, limit, discover});
  // The connection travels in the query, while everything else goes in the body.
  return run<WriteContext>(client(), client().request("POST", "/api/write/context",
                                                      {.query = detail::connectionQuery(connectionId),
                                                       .body = std::move(body),
                                                       .timeout = kWritingMaterialTimeout}));
}

std::vector<WritePassage> WritingMaterialEndpoints::sectionNotes(const std::string& documentId,
                                                                 const std::string& nodeId,
                                                                 const std::optional<std::string>& connectionId) {
  // For document d and node n this sends document_id=d and node_id=n, then the connection item.
  auto query = writingQuery({{"document_id", documentId}, {"node_id", nodeId}}, connectionId);
  // Any reason in the reply is dropped; only the notes reach the caller.
  return run<WriteNotesSearch>(client(), client().request("GET", "/api/write/section-notes", {.query = query})).notes;
}

std::vector<WritePassage> WritingMaterialEndpoints::itemNotes(const std::string& itemKey,
                                                              const std::optional<std::string>& connectionId) {
  auto query = writingQuery({{"item_key", itemKey}}, connectionId);
  return run<WriteNotesSearch>(client(), client().request("GET", "/api/write/item-notes", {.query = query})).notes;
}

WriteNotesSearch WritingMaterialEndpoints::noteSearch(const std::string& query,
                                                      const std::optional<std::string>& itemKey,
                                                      const std::optional<std::string>& connectionId) {
  // With query text t and item key k, the items are q=t and work=k, then the connection.
  QueryItems items{{"q", query}};
  // The item key travels as "work".
  if (itemKey) items.push_back({"work", *itemKey});
  // items is moved into the by-value parameter of writingQuery, so the vector is not copied.
  return run<WriteNotesSearch>(client(), client().request("GET", "/api/write/note-search",
                                                          {.query = writingQuery(std::move(items), connectionId)}));
}

WriteMentions WritingMaterialEndpoints::writeMentions(const std::string& query,
                                                      const std::optional<std::string>& connectionId) {
  return run<WriteMentions>(
      client(), client().request("GET", "/api/write/mentions", {.query = writingQuery({{"q", query}}, connectionId)}));
}

// The same shape as writeContext, with itemKey and discover left out, and the same longer
// time-out.
WritingDesk WritingMaterialEndpoints::writingDesk(const std::string& documentId, const std::string& nodeId,
                                                  const std::string& prose, const std::string& selection,
                                                  std::int64_t limit, const std::optional<std::string>& connectionId) {
  std::string body = encodeJSON(WritingDeskBody{documentId, nodeId, prose, selection, limit});
  return run<WritingDesk>(client(), client().request("POST", "/api/write/desk",
                                                     {.query = detail::connectionQuery(connectionId),
                                                      .body = std::move(body),
                                                      .timeout = kWritingMaterialTimeout}));
}

}  // namespace orvale::api
