#pragma once

#include <memory>
#include <string>

#include "orvale/testing/fake_captures.hpp"
#include "orvale/testing/fake_service.hpp"

namespace orvale::testkit {

// Reference import, the full-text index, ingest resolution and the duplicate check, installed on
// a FakeService. Candidates echo what was asked (the search text as title, the looked-up
// identifier or resolved value as DOI); a save creates a library item that the duplicate check
// and the index status then find. The import limits answer without a token; every other route
// answers 401 without one. Ingest ids are those `captures` handed out; it must outlive the
// service's requests.
class FakeReferenceImport {
 public:
  FakeReferenceImport(FakeService& service, const FakeCaptures& captures);

 private:
  struct State;
  std::shared_ptr<State> state_;
};

}  // namespace orvale::testkit
