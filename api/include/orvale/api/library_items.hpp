#pragma once

// The library item endpoints: an item type's template, creating, searching, reading and deleting
// items, an item's children, and the stored file and reader page of an attachment. Keys placed
// in paths travel as one encoded segment each; reads and deletes carry the connection id in the
// query, creation in the body.

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "orvale/api/created_item.hpp"
#include "orvale/api/library_item_models.hpp"

namespace orvale::api {

class OrvaleClient;

class LibraryItemEndpoints {
 public:
  LibraryItemTemplate libraryItemTemplate(const std::string& itemType,
                                          const std::optional<std::string>& connectionId = std::nullopt);

  // "collection_keys" is left out when there are none.
  CreatedItem createLibraryItem(const std::string& itemType, const std::map<std::string, std::string>& fields,
                                const std::vector<LibraryCreator>& creators = {},
                                const std::vector<std::string>& collectionKeys = {},
                                const std::optional<std::string>& connectionId = std::nullopt);

  // The text goes as typed, even empty; an item type is sent whenever given, even empty.
  LibrarySearchReply searchLibrary(const std::string& text, const std::optional<std::string>& itemType = std::nullopt,
                                   const std::optional<std::string>& connectionId = std::nullopt);

  LibrarySearchItem libraryItem(const std::string& key, const std::optional<std::string>& connectionId = std::nullopt);

  LibraryChildrenReply libraryItemChildren(const std::string& key,
                                           const std::optional<std::string>& connectionId = std::nullopt);

  // Any 2xx reply succeeds, whatever its body.
  void deleteLibraryItem(const std::string& key, const std::optional<std::string>& connectionId = std::nullopt);

  // The attachment's stored file, byte for byte. 401 is unauthorized; every other refusal, 429
  // included, is OrvaleAPIError::http with an empty detail.
  std::string attachmentFileData(const std::string& key, const std::optional<std::string>& connectionId = std::nullopt);

  // The attachment's reader page (HTML); none when the service has none (404) or its body is not
  // UTF-8. 401 is unauthorized; every other refusal, 429 included, is OrvaleAPIError::http with
  // the body as detail.
  std::optional<std::string> attachmentReaderPage(const std::string& key,
                                                  const std::optional<std::string>& connectionId = std::nullopt);

 private:
  OrvaleClient& client();
};

}  // namespace orvale::api
