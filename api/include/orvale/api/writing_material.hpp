#pragma once

// Writing material under "/api/write": the material for a passage being written, the smaller
// research-note lookups and the writing desk. The connection, when given (even empty), is the
// last query item "connection_id" and never goes in a body. Every value is sent as given, empty
// or not, untrimmed.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "orvale/api/writing_desk_models.hpp"
#include "orvale/api/writing_material_models.hpp"

namespace orvale::api {

class OrvaleClient;

class WritingMaterialEndpoints {
 public:
  // The material for the passage being written in a node. Gathering it may take a while: the
  // request waits up to 45 s without data before it times out.
  WriteContext writeContext(const std::string& documentId, const std::string& nodeId, const std::string& prose,
                            const std::string& selection, const std::string& itemKey, std::int64_t limit, bool discover,
                            const std::optional<std::string>& connectionId = std::nullopt);

  // The notes that belong to one node of a document.
  std::vector<WritePassage> sectionNotes(const std::string& documentId, const std::string& nodeId,
                                         const std::optional<std::string>& connectionId = std::nullopt);

  // The notes on one library item.
  std::vector<WritePassage> itemNotes(const std::string& itemKey,
                                      const std::optional<std::string>& connectionId = std::nullopt);

  // A text search over notes, within one work when an item key is given (even empty).
  WriteNotesSearch noteSearch(const std::string& query, const std::optional<std::string>& itemKey = std::nullopt,
                              const std::optional<std::string>& connectionId = std::nullopt);

  // The works, annotations and summaries that match the text of a mention.
  WriteMentions writeMentions(const std::string& query, const std::optional<std::string>& connectionId = std::nullopt);

  // The material for a passage with the earlier work that bears on it; waits up to 45 s like
  // writeContext.
  WritingDesk writingDesk(const std::string& documentId, const std::string& nodeId, const std::string& prose,
                          const std::string& selection, std::int64_t limit,
                          const std::optional<std::string>& connectionId = std::nullopt);

 private:
  OrvaleClient& client();
};

}  // namespace orvale::api
