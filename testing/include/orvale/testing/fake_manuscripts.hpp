#pragma once

#include <memory>
#include <string>

#include "orvale/testing/fake_service.hpp"

namespace orvale::testkit {

// Manuscript sources spoken by a FakeService. Facsimiles: an item's state, a linked manifest
// that brings a source of kFakeLeafCount leaves, pages of leaves filtered by "q" on the label,
// and leaf images with their IIIF headers. Surrogates: the resource "R1" of item "K1" with two
// parts and a reading set holding one surrogate whose source carries byte paths under
// "/media/surrogates/" (served here, with their query); sets can be created, surrogates changed
// and retired. Exchanged texts: imported from a bundle's "tei", read by revision, revised only at
// the expected revision (409 otherwise), pages linked and aligned, exported as the TEI bytes,
// temporary page links, and collection manifests imported. Connection ids are accepted and
// ignored.
class FakeManuscripts {
 public:
  static constexpr int kFakeLeafCount = 5;
  static constexpr char kSurrogateImagePath[] = "/media/surrogates/g1.jpg";

  // Installs the endpoints on `service`; the handlers share the state, so this object may go
  // before the service does.
  explicit FakeManuscripts(FakeService& service);
  ~FakeManuscripts();
  FakeManuscripts(const FakeManuscripts&) = delete;
  FakeManuscripts& operator=(const FakeManuscripts&) = delete;

  // From now on the surrogate bytes answer with a redirect to the same path at `baseURL`.
  void redirectBytesTo(std::string baseURL);

  struct State;

 private:
  std::shared_ptr<State> state_;
};

}  // namespace orvale::testkit
