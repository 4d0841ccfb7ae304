#pragma once

#include <memory>
#include <string>

#include "orvale/testing/fake_service.hpp"

namespace orvale::testkit {

// In-memory writing documents spoken by a FakeService: listing with a title search, creating,
// reading any version, renaming, status changes, checkpoints and revisions (each a new version),
// compiling, drafts from attachments and filing in the library; and each document's outline:
// nodes whose body saves carry a revision (a save from a stale one is refused with 409 and the
// node's revision and body), pinned sources and notes, listed grouped by node id. Each connection
// id has documents of its own (no connection id is the connection ""); the connection is read
// from the query, and outline writes must carry the same one in their body.
class FakeDocuments {
 public:
  // Installs the document endpoints on `service`; the handlers share the state, so this object
  // may go before the service does.
  explicit FakeDocuments(FakeService& service);
  ~FakeDocuments();
  FakeDocuments(const FakeDocuments&) = delete;
  FakeDocuments& operator=(const FakeDocuments&) = delete;

  // Inspection: how many documents a connection holds, and whether one was filed.
  std::size_t documentCount(const std::string& connectionId = "") const;
  bool isFiled(const std::string& id, const std::string& connectionId = "") const;

  struct State;

 private:
  std::shared_ptr<State> state_;
};

}  // namespace orvale::testkit
