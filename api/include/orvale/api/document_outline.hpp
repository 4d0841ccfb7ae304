#pragma once

// A writing document's outline under "/api/documents/{id}": its nodes, the sources pinned to them
// and the notes kept on them. The conventions of the document calls hold (documents.hpp): the
// connection, when given (even empty), goes in the query and, for calls with a body, in the body
// too; document, node, source and note ids travel as one encoded path segment each, and "", "."
// and ".." are refused with InvalidRequestError before anything is sent; calls that return
// nothing still need a JSON reply, so an empty or non-JSON body fails with decoding.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "orvale/api/document_outline_models.hpp"

namespace orvale::api {

class OrvaleClient;

class DocumentOutlineEndpoints {
 public:
  // --- nodes ---

  // The outline's nodes in the service's order.
  std::vector<DocumentNode> documentNodes(const std::string& id,
                                          const std::optional<std::string>& connectionId = std::nullopt);

  // A new node titled as given (untrimmed), placed where the placement says.
  DocumentNode createDocumentNode(const std::string& documentId, const std::string& title,
                                  const DocumentNodePlacement& placement = {},
                                  const std::optional<std::string>& connectionId = std::nullopt);

  // Stores a node's body if the node still has revision `rev` on the service. A refusal with 409
  // that carries the service's revision and body comes back as a conflict; a 409 without them
  // throws OrvaleAPIError::http(409) with its body, as every other failure throws.
  NodeSaveOutcome saveDocumentNodeBody(const std::string& documentId, const std::string& nodeId,
                                       const std::string& bodyMarkdown, std::int64_t rev,
                                       const std::optional<std::string>& connectionId = std::nullopt);

  // Changes the settings the patch sets; a patch that sets nothing still sends its (empty) object.
  void patchDocumentNode(const std::string& documentId, const std::string& nodeId, const DocumentNodePatch& patch,
                         const std::optional<std::string>& connectionId = std::nullopt);

  // Moves a node under a parent (none: to the top of the outline) at a position; returns the
  // outline as it then is.
  std::vector<DocumentNode> moveDocumentNode(const std::string& documentId, const std::string& nodeId,
                                             const std::optional<std::string>& parentId, std::int64_t position,
                                             const std::optional<std::string>& connectionId = std::nullopt);

  // Splits a node at the given level; returns the outline as it then is.
  std::vector<DocumentNode> splitDocumentNode(const std::string& documentId, const std::string& nodeId,
                                              std::int64_t level,
                                              const std::optional<std::string>& connectionId = std::nullopt);

  void deleteDocumentNode(const std::string& documentId, const std::string& nodeId,
                          const std::optional<std::string>& connectionId = std::nullopt);

  // --- pinned sources ---

  // With a node id, that node's pins in the service's order. Without one, every pin of the
  // document: the service groups them, and the groups follow one another in the order of their
  // keys (compared by code point in composed form), each group in the service's order.
  std::vector<DocumentSource> documentSources(const std::string& documentId,
                                              const std::optional<std::string>& nodeId = std::nullopt,
                                              const std::optional<std::string>& connectionId = std::nullopt);

  // Pins items to a node in the given order; an empty list is sent too.
  void pinDocumentSources(const std::string& documentId, const std::string& nodeId,
                          const std::vector<std::string>& itemKeys,
                          const std::optional<std::string>& connectionId = std::nullopt);

  // Pins one item with its details; every value is sent, empty ones included.
  void pinDocumentSource(const std::string& documentId, const std::string& nodeId, const std::string& itemKey,
                         const std::string& attachmentKey, const std::string& locator, const std::string& quote,
                         const std::string& role, const std::string& note, const std::string& noteId,
                         const std::optional<std::string>& connectionId = std::nullopt);

  // Replaces all five details of a pin; its item and note id stay.
  void updateDocumentSource(const std::string& documentId, const std::string& nodeId, const std::string& sourceId,
                            const std::string& attachmentKey, const std::string& locator, const std::string& quote,
                            const std::string& role, const std::string& note,
                            const std::optional<std::string>& connectionId = std::nullopt);

  void unpinDocumentSource(const std::string& documentId, const std::string& nodeId, const std::string& sourceId,
                           const std::optional<std::string>& connectionId = std::nullopt);

  // --- notes ---

  // Every note of the document. The service groups them; the groups follow one another in the
  // order of their keys as for documentSources, each group in the service's order.
  std::vector<DocumentNote> documentNotes(const std::string& documentId,
                                          const std::optional<std::string>& connectionId = std::nullopt);

  // The text goes as given, untrimmed, even empty.
  void createDocumentNote(const std::string& documentId, const std::string& nodeId, const std::string& text,
                          const std::optional<std::string>& connectionId = std::nullopt);
  void updateDocumentNote(const std::string& documentId, const std::string& noteId, const std::string& text,
                          const std::optional<std::string>& connectionId = std::nullopt);
  void deleteDocumentNote(const std::string& documentId, const std::string& noteId,
                          const std::optional<std::string>& connectionId = std::nullopt);

 private:
  OrvaleClient& client();
};

}  // namespace orvale::api
