#pragma once

#include <memory>
#include <string>

#include "orvale/testing/fake_service.hpp"

namespace orvale::testkit {

// The workspace spoken by a FakeService: vocabularies per connection, connections with the
// collections that can scope them, copy jobs that finish after a few reads, and exhibitions.
// Deleting a vocabulary answers 200 with a body that is not JSON, as the service may.
class FakeWorkspace {
 public:
  // How many reads of a copy job pass before it reports "done".
  static constexpr int kCopyReadsUntilDone = 3;

  // Installs the endpoints on `service`; the handlers share the state, so this object may go
  // before the service does.
  explicit FakeWorkspace(FakeService& service);
  ~FakeWorkspace();
  FakeWorkspace(const FakeWorkspace&) = delete;
  FakeWorkspace& operator=(const FakeWorkspace&) = delete;

  void addConnection(const std::string& id, const std::string& name);
  void addCollection(const std::string& connectionId, const std::string& key, const std::string& name);
  void addExhibition(const std::string& connectionId, const std::string& id, const std::string& title,
                     const std::string& status);

  struct State;

 private:
  std::shared_ptr<State> state_;
};

}  // namespace orvale::testkit
