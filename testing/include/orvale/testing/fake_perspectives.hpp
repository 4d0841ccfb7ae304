#pragma once

#include <memory>

#include "orvale/testing/fake_service.hpp"

namespace orvale::testkit {

// Perspectives spoken by a FakeService: perspectives with levels, node trees edited one node at a
// time (a node sits on the level of its depth), and the placements of an item derived from the
// nodes whose target names it. Deleting a perspective answers 200 with a body that is not JSON,
// deleting a level 204 without a body.
class FakePerspectives {
 public:
  // Installs the endpoints on `service`; the handlers share the state, so this object may go
  // before the service does.
  explicit FakePerspectives(FakeService& service);
  ~FakePerspectives();
  FakePerspectives(const FakePerspectives&) = delete;
  FakePerspectives& operator=(const FakePerspectives&) = delete;

  struct State;

 private:
  std::shared_ptr<State> state_;
};

}  // namespace orvale::testkit
