#pragma once

#include <string>

#include "orvale/testing/fake_captures.hpp"
#include "orvale/testing/fake_catalogue.hpp"
#include "orvale/testing/fake_local_import.hpp"
#include "orvale/testing/fake_service.hpp"

namespace orvale::demo {

// Everything the local demo answers, on loopback and in memory only: the fake web app and its
// sign-in, and the capture, catalogue, storage and local-import endpoints behind the two import
// windows, over a small catalogue seeded under the project the demo page names.
class DemoBackend {
 public:
  DemoBackend();

  std::string baseURL() const { return service_.baseURL(); }
  // The project the demo page's import buttons name: a new one for every demo. The app keeps its
  // record of imported photographs per project, so a record of an earlier demo, whose service
  // is gone with everything it received, never hides a photograph from this one.
  const std::string& project() const { return project_; }
  // The first line the demo prints: its address first, for scripts to read, then what it keeps.
  std::string announcement() const;

 private:
  void seed();

  std::string project_;
  testkit::FakeService service_;
  testkit::FakeCatalogue catalogue_{service_};
  testkit::FakeCaptures captures_{service_};
  testkit::FakeLocalImport imports_{service_};
};

}  // namespace orvale::demo
