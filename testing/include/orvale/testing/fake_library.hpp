#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "orvale/testing/fake_service.hpp"

namespace orvale::testkit {

// An in-memory reference library spoken by a FakeService: items with their attachments (stored
// files and reader pages) and notes, records, a bibliography, a citation graph, collections (a tree
// with membership), tags, the item listing by query, annotations of attachments and the topics
// they are filed under. Each
// connection id has a library of its own (no connection id is the library ""). Keys are made
// like Zotero's. Installed after a FakeCatalogue, it also answers that fake's item creation.
class FakeLibrary {
 public:
  // Installs the library endpoints on `service`; the handlers share the library's state, so this
  // object may go before the service does.
  explicit FakeLibrary(FakeService& service);
  ~FakeLibrary();
  FakeLibrary(const FakeLibrary&) = delete;
  FakeLibrary& operator=(const FakeLibrary&) = delete;

  // Seeding. Each returns the new key.
  std::string addItem(const std::string& itemType, const std::map<std::string, std::string>& fields,
                      const std::string& connectionId = "");
  // A stored file under an item; a reader page is served only when one is given.
  std::string addAttachment(const std::string& itemKey, const std::string& filename, const std::string& contentType,
                            std::string bytes, std::optional<std::string> readerPage = std::nullopt,
                            const std::string& connectionId = "");
  void addTag(const std::string& itemKey, const std::string& tag, const std::string& connectionId = "");
  // `citing` cites `cited`; the graph links them.
  void addCitation(const std::string& citing, const std::string& cited, const std::string& connectionId = "");

  // Inspection.
  std::size_t itemCount(const std::string& connectionId = "") const;
  // The HTML of an item's notes, in creation order.
  std::vector<std::string> notesOf(const std::string& itemKey, const std::string& connectionId = "") const;

  struct State;

 private:
  std::shared_ptr<State> state_;
};

}  // namespace orvale::testkit
