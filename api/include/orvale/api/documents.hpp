#pragma once

// Writing documents and research documents under "/api/documents". Every call takes the
// connection the document belongs to as its last argument: when given (even empty) it goes in
// the query and, for calls with a body, in the body too. Document ids travel as one encoded path
// segment; "", "." and ".." are refused with InvalidRequestError before anything is sent. Calls
// that return nothing still need a JSON reply: an empty or non-JSON body fails with decoding.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "orvale/api/documents_models.hpp"

namespace orvale::api {

class OrvaleClient;

class DocumentEndpoints {
 public:
  // --- writing documents ---

  // One page of the documents of a kind. The query is sent as given, untrimmed, unless it is
  // blank once spaces and tabs are taken off its ends; then, like no query, it sends no "q".
  DocumentsPage documents(const std::string& kind, std::int64_t limit, std::int64_t start,
                          const std::optional<std::string>& query = std::nullopt,
                          const std::optional<std::string>& connectionId = std::nullopt);

  // A new note titled with the title trimmed of white space and line breaks, "Untitled draft"
  // when nothing is left; its text starts with "# " and that title.
  DocumentSummary createDocument(const std::string& title,
                                 const std::optional<std::string>& connectionId = std::nullopt);

  // The given version of a document, or the one the service picks when none is given.
  DocumentDetail document(const std::string& id, std::optional<std::int64_t> version = std::nullopt,
                          const std::optional<std::string>& connectionId = std::nullopt);

  // Renames a document; the title goes as given, untrimmed.
  void updateDocument(const std::string& id, const std::string& title,
                      const std::optional<std::string>& connectionId = std::nullopt);

  void deleteDocument(const std::string& id, const std::optional<std::string>& connectionId = std::nullopt);

  CompileReply compileDocument(const std::string& id, const std::optional<std::string>& connectionId = std::nullopt);

  // Records a version; a title, when given (even empty), renames the document with it.
  DocumentSummary checkpointDocument(const std::string& id, const std::optional<std::string>& title = std::nullopt,
                                     const std::optional<std::string>& connectionId = std::nullopt);

  // The document's versions in the service's order.
  std::vector<DocumentVersion> documentVersions(const std::string& id,
                                                const std::optional<std::string>& connectionId = std::nullopt);

  // A new document made from a library attachment. The connection goes in the body only.
  DocumentSummary makeDraftFromAttachment(const std::string& attachmentKey,
                                          const std::optional<std::string>& itemKey = std::nullopt,
                                          const std::optional<std::string>& connectionId = std::nullopt);

  // --- research documents ---

  // A new document of the given kind with its whole text; title and text go exactly as given.
  DocumentSummary createResearch(const std::string& title, const std::string& kind, const std::string& body,
                                 const std::optional<std::string>& connectionId = std::nullopt);

  // Posts a new version with the sources its text cites, in the given order; each source is sent
  // without its title, creators and year.
  DocumentSummary reviseResearch(const std::string& id, const std::string& title, const std::string& body,
                                 const std::vector<ResearchSource>& sources,
                                 const std::optional<std::string>& connectionId = std::nullopt);

  void setResearchStatus(const std::string& id, const std::string& status,
                         const std::optional<std::string>& connectionId = std::nullopt);

  // Files the document in the library, then reads it back (two requests, one after the other).
  // A failure of the read is thrown after the document was already filed: nothing is undone,
  // and calling again files it again.
  DocumentDetail fileResearch(const std::string& id, const std::optional<std::string>& connectionId = std::nullopt);

 private:
  OrvaleClient& client();
};

}  // namespace orvale::api
