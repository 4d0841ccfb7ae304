#pragma once

#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "orvale/testing/fake_service.hpp"

namespace orvale::testkit {

// The Zotero application's local API on a FakeService, under "/api/users/0": "collections" and
// "items" paged by "limit" and "start" (entries {"key", "version", "data"}), "Total-Results" on
// every items reply unless told otherwise, and "items/{key}/file" with the stored bytes (404 for
// a key without a file). Use FakeService::inject for 403s and stalls; service.requests() shows
// every header.
class FakeZotero {
 public:
  explicit FakeZotero(FakeService& service);

  // The client's base URL: the service's plus "/api/users/0".
  std::string baseURL() const;

  // "data" objects as JSON text, listed in the order added.
  void addCollection(const std::string& dataJSON);
  void addItem(const std::string& dataJSON);
  // An entry as it is, for entries without a "data" object.
  void addRawItemEntry(const std::string& entryJSON);
  // Many items at once: `count` notes, every `attachmentEvery`-th an "imported_file" attachment
  // with its own file. For benchmarks and paging tests.
  void addGeneratedItems(int count, int attachmentEvery = 0, std::size_t noteBytes = 16);
  void setFile(const std::string& key, std::string bytes);

  // The "Total-Results" header text; none leaves it out. Unset: the number of items.
  void setTotalResults(std::optional<std::string> header);
  // Answers every page as if "start" were 0.
  void ignoreStart(bool ignore);
  // Answers the items listing with this body instead.
  void replaceItemsBody(std::optional<std::string> body);
  // Answers every items page after the first this much later, so a reader's progress can be seen.
  void delayLaterItemPages(std::chrono::milliseconds delay);

  struct State;

 private:
  std::shared_ptr<State> state_;
  std::string baseURL_;
};

}  // namespace orvale::testkit
