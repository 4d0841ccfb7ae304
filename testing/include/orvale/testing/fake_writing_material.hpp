#pragma once

#include <string>

#include "orvale/testing/fake_service.hpp"

namespace orvale::testkit {

// Fixed replies for the writing material under "/api/write": the material for one passage, its
// section and item notes, a note search, the mentions of a text and the writing desk. What the
// client sent is read back from the service's request log.
class FakeWritingMaterial {
 public:
  // Installs the replies on `service`.
  explicit FakeWritingMaterial(FakeService& service);

  // The reply bodies as served.
  static const std::string& contextReply();
  static const std::string& notesReply();
  static const std::string& searchReply();
  static const std::string& mentionsReply();
  static const std::string& deskReply();
};

}  // namespace orvale::testkit
