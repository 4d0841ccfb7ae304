/*
 * Implements the note calls of the document client. Listing goes through the document and creating
 * through the node. Update and delete address a note by document and note id alone through
 * notePath. Every call but the listing checks that the reply is JSON and drops it.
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

// Shared by create and update; the text is always written, even when empty.
struct NoteTextBody {
  const std::string& text;
  const std::optional<std::string>& connectionId;

  void encode(JSONObjectWriter& w) const {
    w.write("text", text);
    writeConnection(w, connectionId);
  }
};

// A note is added through its node and afterwards addressed through the document alone.
std::string notePath(const std::string& documentId, const std::string& noteId) {
  // The note id goes through pathSegment, so a note id that contains a slash stays one segment and
  // cannot reach another path under the document.
  return documentPath(documentId, "/notes/" + pathSegment(noteId));
}

}  // namespace

// The reply is decoded as GroupedDocumentNotes, and only its notes member is returned.
std::vector<DocumentNote> DocumentOutlineEndpoints::documentNotes(const std::string& documentId,
                                                                  const std::optional<std::string>& connectionId) {
  std::string path = documentPath(documentId, "/notes");
  return run<GroupedDocumentNotes>(client(), documentRequest(client(), "GET", path, connectionId)).notes;
}

// Nothing is returned, so a caller that needs the new note's id must list the notes again.
void DocumentOutlineEndpoints::createDocumentNote(const std::string& documentId, const std::string& nodeId,
                                                  const std::string& text,
                                                  const std::optional<std::string>& connectionId) {
  std::string path = nodePath(documentId, nodeId, "/notes");
  detail::runDroppingReply(client(),
                           documentRequest(client(), "POST", path, NoteTextBody{text, connectionId}, connectionId));
}

// PATCH replaces the note's text with the one given; only the text and connection are sent.
void DocumentOutlineEndpoints::updateDocumentNote(const std::string& documentId, const std::string& noteId,
                                                  const std::string& text,
                                                  const std::optional<std::string>& connectionId) {
  std::string path = notePath(documentId, noteId);
  detail::runDroppingReply(client(),
                           documentRequest(client(), "PATCH", path, NoteTextBody{text, connectionId}, connectionId));
}

// The node is not part of the path, so deleting needs only the document and note ids.
void DocumentOutlineEndpoints::deleteDocumentNote(const std::string& documentId, const std::string& noteId,
                                                  const std::optional<std::string>& connectionId) {
  std::string path = notePath(documentId, noteId);
  detail::runDroppingReply(client(), documentRequest(client(), "DELETE", path, connectionId));
}

}  // namespace orvale::api
