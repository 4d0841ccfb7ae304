/*
 * Implements the source-pin calls of the document client: listing the pins of a document or of one
 * node, pinning several items at once or one item with its details, replacing a pin's details and
 * unpinning. SourceDetails writes the five detail strings and is shared by the single-pin body and
 * the update body, so both send the same keys in the same order. The bodies hold the caller's
 * arguments by reference and are encoded within the call. Only the listings return data; the other
 * calls check that the reply is JSON and drop it.
 */
#include "document_support.hpp"
#include "orvale/api/client.hpp"
#include "orvale/api/document_outline.hpp"
#include "orvale/api/document_outline_replies.hpp"

namespace orvale::api {

using detail::documentPath;
using detail::documentRequest;
using detail::nodePath;
using detail::writeConnection;

namespace {

// The pins of one node.
struct NodeSourcesReply {
  // The listing of one node decodes its own reply with a flat "sources" array, while the
  // document-wide listing decodes GroupedDocumentSources.
  std::vector<DocumentSource> sources;
  static NodeSourcesReply decode(const JSONObjectReader& r) {
    return {r.required<std::vector<DocumentSource>>("sources")};
  }
};

// Only item keys are sent, so the pins start without the details that PinSourceBody carries.
struct PinSourcesBody {
  const std::vector<std::string>& itemKeys;
  const std::optional<std::string>& connectionId;

  void encode(JSONObjectWriter& w) const {
    w.write("item_keys", itemKeys);
    writeConnection(w, connectionId);
  }
};

// The five details a pin carries besides its item and note id, all sent every time.
struct SourceDetails {
  const std::string& attachmentKey;
  const std::string& locator;
  const std::string& quote;
  const std::string& role;
  const std::string& note;

  // Named write rather than encode because it fills part of another body's object; the enclosing
  // body writes connection_id after it so the connection stays last.
  void write(JSONObjectWriter& w) const {
    w.write("attachment_key", attachmentKey);
    w.write("locator", locator);
    w.write("quote", quote);
    w.write("role", role);
    w.write("note", note);
  }
};

// The key order is item_key, the five details, note_id, then connection_id.
struct PinSourceBody {
  const std::string& itemKey;
  SourceDetails details;
  const std::string& noteId;
  const std::optional<std::string>& connectionId;

  void encode(JSONObjectWriter& w) const {
    w.write("item_key", itemKey);
    details.write(w);
    w.write("note_id", noteId);
    writeConnection(w, connectionId);
  }
};

// A full replacement of the details; the item and the note id are not the caller's to change.
struct SourceDetailsBody {
  // Unlike PinSourceBody, no item_key or note_id is written, so they are not sent with an update.
  SourceDetails details;
  const std::optional<std::string>& connectionId;

  void encode(JSONObjectWriter& w) const {
    details.write(w);
    writeConnection(w, connectionId);
  }
};

}  // namespace

std::vector<DocumentSource> DocumentOutlineEndpoints::documentSources(const std::string& documentId,
                                                                      const std::optional<std::string>& nodeId,
                                                                      const std::optional<std::string>& connectionId) {
  // Any node id, even an empty one, means that node: only none asks for the whole document.
  if (nodeId) {
    // The node id goes into the path as its own segment; an empty one is still sent as that
    // segment.
    std::string path = nodePath(documentId, *nodeId, "/sources");
    return run<NodeSourcesReply>(client(), documentRequest(client(), "GET", path, connectionId)).sources;
  }
  std::string path = documentPath(documentId, "/sources");
  // Only the sources member of the grouped reply is returned.
  return run<GroupedDocumentSources>(client(), documentRequest(client(), "GET", path, connectionId)).sources;
}

void DocumentOutlineEndpoints::pinDocumentSources(const std::string& documentId, const std::string& nodeId,
                                                  const std::vector<std::string>& itemKeys,
                                                  const std::optional<std::string>& connectionId) {
  // The bulk pin posts to its own "/sources/bulk" address under the node, not to "/sources".
  std::string path = nodePath(documentId, nodeId, "/sources/bulk");
  detail::runDroppingReply(
      client(), documentRequest(client(), "POST", path, PinSourcesBody{itemKeys, connectionId}, connectionId));
}

void DocumentOutlineEndpoints::pinDocumentSource(const std::string& documentId, const std::string& nodeId,
                                                 const std::string& itemKey, const std::string& attachmentKey,
                                                 const std::string& locator, const std::string& quote,
                                                 const std::string& role, const std::string& note,
                                                 const std::string& noteId,
                                                 const std::optional<std::string>& connectionId) {
  std::string path = nodePath(documentId, nodeId, "/sources");
  // The inner braces fill SourceDetails in member order: attachmentKey, locator, quote, role,
  // note. Since all five are const std::string&, swapping two arguments still compiles and sends
  // them under the wrong keys.
  PinSourceBody body{itemKey, {attachmentKey, locator, quote, role, note}, noteId, connectionId};
  detail::runDroppingReply(client(), documentRequest(client(), "POST", path, body, connectionId));
}

void DocumentOutlineEndpoints::updateDocumentSource(const std::string& documentId, const std::string& nodeId,
                                                    const std::string& sourceId, const std::string& attachmentKey,
                                                    const std::string& locator, const std::string& quote,
                                                    const std::string& role, const std::string& note,
                                                    const std::optional<std::string>& connectionId) {
  // Both the node id and the source id go into the path, each as one segment; only the details
  // travel in the body.
  std::string path = nodePath(documentId, nodeId, "/sources/" + pathSegment(sourceId));
  // The same member order as in pinDocumentSource applies; every detail is sent, so a detail left
  // empty here overwrites the stored one.
  SourceDetailsBody body{{attachmentKey, locator, quote, role, note}, connectionId};
  detail::runDroppingReply(client(), documentRequest(client(), "PATCH", path, body, connectionId));
}

void DocumentOutlineEndpoints::unpinDocumentSource(const std::string& documentId, const std::string& nodeId,
                                                   const std::string& sourceId,
                                                   const std::optional<std::string>& connectionId) {
  // The address matches the update's; DELETE sends no body, only the connection in the query.
  std::string path = nodePath(documentId, nodeId, "/sources/" + pathSegment(sourceId));
  detail::runDroppingReply(client(), documentRequest(client(), "DELETE", path, connectionId));
}

}  // namespace orvale::api
