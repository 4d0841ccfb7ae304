/*
 * Wraps the service's document endpoints as methods of DocumentEndpoints, which reaches its client
 * by casting itself to OrvaleClient. Each method builds a path (documentPath or a fixed one), then
 * a query list or a JSON body from one of the private body structs below. It passes the request to
 * run<T>, which yields the named reply type, or to runDroppingReply when nothing is returned.
 * Where a body is sent, the connection id is written into it and also handed to documentRequest;
 * the attachment draft is the exception.
 */
#include "orvale/api/documents.hpp"

#include "document_support.hpp"
#include "orvale/api/client.hpp"
#include "orvale/api/unicode.hpp"

namespace orvale::api {

using detail::documentPath;
using detail::documentRequest;
using detail::writeConnection;

namespace {

// Creates a note whose markdown body starts as a level-one heading of the title, e.g. title "Plan"
// gives body "# Plan".
struct NewDocumentBody {
  std::string title;
  std::optional<std::string> connectionId;

  void encode(JSONObjectWriter& w) const {
    w.write("title", title);
    w.write("body_markdown", "# " + title);
    w.write("kind", std::string("note"));
    w.write("write_through", false);
    writeConnection(w, connectionId);
  }
};

// Holds the caller's title by reference, so an instance must be used while that string lives;
// updateDocument builds it as a temporary inside the call that uses it.
struct RenameDocumentBody {
  const std::string& title;
  std::optional<std::string> connectionId;

  void encode(JSONObjectWriter& w) const {
    w.write("title", title);
    writeConnection(w, connectionId);
  }
};

// The empty object without a connection: the service expects a body either way.
struct CompileDocumentBody {
  std::optional<std::string> connectionId;

  void encode(JSONObjectWriter& w) const { writeConnection(w, connectionId); }
};

// A checkpoint without a title sends only write_through and the connection.
struct CheckpointDocumentBody {
  std::optional<std::string> title;
  std::optional<std::string> connectionId;

  void encode(JSONObjectWriter& w) const {
    w.write("write_through", false);
    w.writeIfPresent("title", title);
    writeConnection(w, connectionId);
  }
};

// attachmentKey is held by reference, like RenameDocumentBody's title; item_key is written only
// when given.
struct DraftFromAttachmentBody {
  const std::string& attachmentKey;
  std::optional<std::string> itemKey;
  std::optional<std::string> connectionId;

  void encode(JSONObjectWriter& w) const {
    w.write("attachment_key", attachmentKey);
    w.writeIfPresent("item_key", itemKey);
    writeConnection(w, connectionId);
  }
};

// Unwraps the "versions" list so documentVersions can return a plain vector; the key is required,
// so a reply without it is not read as an empty history.
struct DocumentVersionsReply {
  std::vector<DocumentVersion> versions;
  static DocumentVersionsReply decode(const JSONObjectReader& r) {
    return {r.required<std::vector<DocumentVersion>>("versions")};
  }
};

}  // namespace

// Valid only because DocumentEndpoints is used as a part of an OrvaleClient object; on any other
// object the static_cast is undefined.
OrvaleClient& DocumentEndpoints::client() { return static_cast<OrvaleClient&>(*this); }

DocumentsPage DocumentEndpoints::documents(const std::string& kind, std::int64_t limit, std::int64_t start,
                                           const std::optional<std::string>& query,
                                           const std::optional<std::string>& connectionId) {
  // kind is always sent and limit and start go as decimal text, e.g. limit 20 gives "20". A
  // non-blank query is sent untrimmed, so "  rust " goes out as "  rust ".
  QueryItems items{{"kind", kind}, {"limit", std::to_string(limit)}, {"start", std::to_string(start)}};
  // Line breaks count as search text here; only spaces and tabs make a query blank.
  if (query && !unicode::trimmed(*query, unicode::TrimSet::spacesAndTabs).empty()) items.push_back({"q", *query});
  detail::appendConnection(items, connectionId);
  return run<DocumentsPage>(client(), client().request("GET", "/api/documents", {.query = std::move(items)}));
}

DocumentSummary DocumentEndpoints::createDocument(const std::string& title,
                                                  const std::optional<std::string>& connectionId) {
  // Unlike the query rule in documents(), line breaks are trimmed here too, so "  Notes\n" becomes
  // "Notes" and a title of only blanks becomes "Untitled draft".
  std::string cleaned(unicode::trimmed(title, unicode::TrimSet::spacesAndLineBreaks));
  if (cleaned.empty()) cleaned = "Untitled draft";
  auto request = documentRequest(client(), "POST", "/api/documents", NewDocumentBody{std::move(cleaned), connectionId},
                                 connectionId);
  return run<DocumentSummary>(client(), request);
}

DocumentDetail DocumentEndpoints::document(const std::string& id, std::optional<std::int64_t> version,
                                           const std::optional<std::string>& connectionId) {
  std::string path = documentPath(id);
  QueryItems items;
  // No version asks for whatever the service returns by default; version 3 adds version=3.
  if (version) items.push_back({"version", std::to_string(*version)});
  detail::appendConnection(items, connectionId);
  return run<DocumentDetail>(client(), client().request("GET", path, {.query = std::move(items)}));
}

void DocumentEndpoints::updateDocument(const std::string& id, const std::string& title,
                                       const std::optional<std::string>& connectionId) {
  std::string path = documentPath(id);
  // The rename reply is discarded; callers wanting the new state must fetch the document again.
  detail::runDroppingReply(
      client(), documentRequest(client(), "PATCH", path, RenameDocumentBody{title, connectionId}, connectionId));
}

void DocumentEndpoints::deleteDocument(const std::string& id, const std::optional<std::string>& connectionId) {
  std::string path = documentPath(id);
  // Uses the documentRequest form without a body, so the connection id reaches it only as an
  // argument.
  detail::runDroppingReply(client(), documentRequest(client(), "DELETE", path, connectionId));
}

CompileReply DocumentEndpoints::compileDocument(const std::string& id, const std::optional<std::string>& connectionId) {
  std::string path = documentPath(id, "/compile");
  return run<CompileReply>(client(),
                           documentRequest(client(), "POST", path, CompileDocumentBody{connectionId}, connectionId));
}

DocumentSummary DocumentEndpoints::checkpointDocument(const std::string& id, const std::optional<std::string>& title,
                                                      const std::optional<std::string>& connectionId) {
  std::string path = documentPath(id, "/checkpoint");
  return run<DocumentSummary>(
      client(), documentRequest(client(), "POST", path, CheckpointDocumentBody{title, connectionId}, connectionId));
}

std::vector<DocumentVersion> DocumentEndpoints::documentVersions(const std::string& id,
                                                                 const std::optional<std::string>& connectionId) {
  std::string path = documentPath(id, "/versions");
  return run<DocumentVersionsReply>(client(), documentRequest(client(), "GET", path, connectionId)).versions;
}

DocumentSummary DocumentEndpoints::makeDraftFromAttachment(const std::string& attachmentKey,
                                                           const std::optional<std::string>& itemKey,
                                                           const std::optional<std::string>& connectionId) {
  // The one document call whose connection travels in the body alone.
  std::string body = encodeJSON(DraftFromAttachmentBody{attachmentKey, itemKey, connectionId});
  // Built with client().request rather than documentRequest, so nothing outside the encoded body
  // carries the connection.
  return run<DocumentSummary>(client(),
                              client().request("POST", "/api/documents/import-attachment", {.body = std::move(body)}));
}

}  // namespace orvale::api
