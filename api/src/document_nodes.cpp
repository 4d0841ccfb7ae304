/*
 * Implements the outline-node calls of the document client: listing, creating, saving a body,
 * patching, moving, splitting and deleting nodes. Each call builds its path with documentPath or
 * nodePath and fills one of the body structs below, which hold the caller's strings and optionals
 * by reference and so live only for the call. It then hands the request to run or
 * runDroppingReply. A body save is the one call that turns an HTTP failure into a result: a 409
 * whose body describes a conflict becomes a NodeSaveOutcome instead of an exception.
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

// Placement ids that are not set are left out of the JSON rather than written as null, unlike the
// parent in NodeMoveBody.
struct NewNodeBody {
  const std::string& title;
  const DocumentNodePlacement& placement;
  const std::optional<std::string>& connectionId;

  void encode(JSONObjectWriter& w) const {
    w.write("title", title);
    w.writeIfPresent("parent_id", placement.parentId);
    w.writeIfPresent("after_id", placement.afterId);
    w.writeIfPresent("before_id", placement.beforeId);
    writeConnection(w, connectionId);
  }
};

// The revision goes along with the body; a 409 reply to this save is read in saveDocumentNodeBody
// as a possible conflict.
struct NodeBodySave {
  const std::string& bodyMarkdown;
  std::int64_t rev;
  const std::optional<std::string>& connectionId;

  void encode(JSONObjectWriter& w) const {
    w.write("body_markdown", bodyMarkdown);
    w.write("rev", rev);
    writeConnection(w, connectionId);
  }
};

// The success reply of a body save.
struct SavedNodeBody {
  // The reply uses camelCase keys while the request body uses snake_case; both keys must be
  // present for the reply to decode.
  std::int64_t rev;
  std::int64_t wordCount;
  static SavedNodeBody decode(const JSONObjectReader& r) {
    return {r.required<std::int64_t>("rev"), r.required<std::int64_t>("wordCount")};
  }
};

// Sent even when it stays empty: the service expects an object.
struct NodePatchBody {
  // Only the fields set in the patch are written, so an all-empty patch encodes as an object
  // holding at most connection_id.
  const DocumentNodePatch& patch;
  const std::optional<std::string>& connectionId;

  void encode(JSONObjectWriter& w) const {
    w.writeIfPresent("title", patch.title);
    w.writeIfPresent("synopsis", patch.synopsis);
    w.writeIfPresent("label", patch.label);
    w.writeIfPresent("status", patch.status);
    w.writeIfPresent("heading_level", patch.headingLevel);
    w.writeIfPresent("include_in_compile", patch.includeInCompile);
    w.writeIfPresent("target_words", patch.targetWords);
    writeConnection(w, connectionId);
  }
};

// No parent is an explicit null: the node moves to the top of the outline.
struct NodeMoveBody {
  const std::optional<std::string>& parentId;
  std::int64_t position;
  const std::optional<std::string>& connectionId;

  void encode(JSONObjectWriter& w) const {
    w.writeNullable("parent_id", parentId);
    // The position is always written, unlike the parent id, which may be null.
    w.write("position", position);
    writeConnection(w, connectionId);
  }
};

struct NodeSplitBody {
  // The level is sent as given; its range is not checked here.
  std::int64_t level;
  const std::optional<std::string>& connectionId;

  void encode(JSONObjectWriter& w) const {
    w.write("level", level);
    writeConnection(w, connectionId);
  }
};

// The conflict a 409 body describes; none when the body is not that shape.
std::optional<NodeSaveOutcome> conflictDescribedBy(std::string_view body) {
  // Only a DecodingError means the body has another shape. Any other exception from decoding
  // leaves this function. For example, a 409 body of plain text yields none, and the caller
  // rethrows the original error.
  try {
    return NodeSaveOutcome{decodeJSON<NodeSaveConflictReply>(body).conflict};
  } catch (const DecodingError&) {
    return std::nullopt;
  }
}

}  // namespace

// The downcast is valid only because every DocumentOutlineEndpoints is the base part of an
// OrvaleClient; the request helpers need that full client.
OrvaleClient& DocumentOutlineEndpoints::client() { return static_cast<OrvaleClient&>(*this); }

// A GET with the connection in the query; of the reply, only its node list is kept.
std::vector<DocumentNode> DocumentOutlineEndpoints::documentNodes(const std::string& id,
                                                                  const std::optional<std::string>& connectionId) {
  std::string path = documentPath(id, "/nodes");
  return run<DocumentNodesReply>(client(), documentRequest(client(), "GET", path, connectionId)).nodes;
}

// The reply is decoded directly as the new node, so the caller gets the node as the service stored
// it.
DocumentNode DocumentOutlineEndpoints::createDocumentNode(const std::string& documentId, const std::string& title,
                                                          const DocumentNodePlacement& placement,
                                                          const std::optional<std::string>& connectionId) {
  std::string path = documentPath(documentId, "/nodes");
  return run<DocumentNode>(
      client(), documentRequest(client(), "POST", path, NewNodeBody{title, placement, connectionId}, connectionId));
}

// The request is built outside the try, so a body that cannot be encoded fails as itself and is
// never mistaken for a conflict.
NodeSaveOutcome DocumentOutlineEndpoints::saveDocumentNodeBody(const std::string& documentId, const std::string& nodeId,
                                                               const std::string& bodyMarkdown, std::int64_t rev,
                                                               const std::optional<std::string>& connectionId) {
  std::string path = nodePath(documentId, nodeId);
  auto request = documentRequest(client(), "PUT", path, NodeBodySave{bodyMarkdown, rev, connectionId}, connectionId);
  try {
    auto saved = run<SavedNodeBody>(client(), request);
    return NodeSaveOutcome::saved(saved.rev, saved.wordCount);
  } catch (const OrvaleAPIError& error) {
    // Anything but an HTTP 409, such as a network failure or a 404, leaves unchanged.
    if (error.kind() != OrvaleAPIError::Case::http || error.status() != 409) throw;
    // A 409 whose detail decodes as a conflict reply is returned as that outcome, not thrown.
    if (auto conflict = conflictDescribedBy(error.detail())) return *conflict;
    // A 409 of another shape keeps the service's own message for the caller.
    throw;
  }
}

// The reply must still be JSON, but nothing from it is returned.
void DocumentOutlineEndpoints::patchDocumentNode(const std::string& documentId, const std::string& nodeId,
                                                 const DocumentNodePatch& patch,
                                                 const std::optional<std::string>& connectionId) {
  std::string path = nodePath(documentId, nodeId);
  detail::runDroppingReply(client(),
                           documentRequest(client(), "PATCH", path, NodePatchBody{patch, connectionId}, connectionId));
}

// The reply's node list is returned, so the caller sees positions as the service assigned them
// after the move.
std::vector<DocumentNode> DocumentOutlineEndpoints::moveDocumentNode(const std::string& documentId,
                                                                     const std::string& nodeId,
                                                                     const std::optional<std::string>& parentId,
                                                                     std::int64_t position,
                                                                     const std::optional<std::string>& connectionId) {
  std::string path = nodePath(documentId, nodeId, "/move");
  return run<DocumentNodesReply>(
             client(),
             documentRequest(client(), "POST", path, NodeMoveBody{parentId, position, connectionId}, connectionId))
      .nodes;
}

// Like a move, the split returns the node list from the reply rather than a single node.
std::vector<DocumentNode> DocumentOutlineEndpoints::splitDocumentNode(const std::string& documentId,
                                                                      const std::string& nodeId, std::int64_t level,
                                                                      const std::optional<std::string>& connectionId) {
  std::string path = nodePath(documentId, nodeId, "/split");
  return run<DocumentNodesReply>(
             client(), documentRequest(client(), "POST", path, NodeSplitBody{level, connectionId}, connectionId))
      .nodes;
}

// No body is sent; the connection travels only in the query.
void DocumentOutlineEndpoints::deleteDocumentNode(const std::string& documentId, const std::string& nodeId,
                                                  const std::optional<std::string>& connectionId) {
  std::string path = nodePath(documentId, nodeId);
  detail::runDroppingReply(client(), documentRequest(client(), "DELETE", path, connectionId));
}

}  // namespace orvale::api
