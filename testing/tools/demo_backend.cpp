#include "demo_backend.hpp"

#include <optional>

#include "orvale/api/client.hpp"
#include "orvale/api/identity.hpp"
#include "orvale/base/hex.hpp"
#include "orvale/base/random.hpp"
#include "orvale/testing/fake_web_app.hpp"

namespace orvale::demo {

namespace {

struct SeedRepository {
  const char* title;
  const char* referenceCode;
  const char* place;
  double latitude;
  double longitude;
  const char* manuscriptTitle;
  const char* shelfmark;
};

// Two reading rooms far enough apart that photographs taken in one never group under the other.
constexpr SeedRepository kSeedRepositories[] = {
    {"Abbey Library", "AL", "St. Gallen", 47.4233, 9.3772, "Psalter", "MS 1"},
    {"Cathedral Library", "CL", "Cologne", 50.9413, 6.9583, "Book of Hours", "MS 7"},
};

}  // namespace

DemoBackend::DemoBackend() : project_("demo-" + base::hexEncode(base::randomBytes(8))) {
  testkit::FakeWebApp::install(service_, project_);
  api::ConnectionRow project;
  project.id = project_;
  project.name = "Demo project";
  project.hosted = true;
  project.isDefault = true;
  imports_.setConnectionId(project_);
  imports_.setConnections({project});
  seed();
}

void DemoBackend::seed() {
  // A place is an authority linked through the catalogue's own endpoints, so the demo places its
  // repositories the way the app would.
  api::OrvaleClient client(service_.baseURL(), api::OrvaleClientSurface::macos,
                           [] { return std::optional<std::string>(testkit::FakeWebApp::kAccessToken); });
  for (const auto& repository : kSeedRepositories) {
    const std::string id = catalogue_.addRepository(repository.title, repository.referenceCode, project_);
    catalogue_.addManuscript(id, repository.manuscriptTitle, repository.shelfmark, project_);
    client.locateRepository(id, repository.place, repository.latitude, repository.longitude, project_);
  }
}

std::string DemoBackend::announcement() const {
  return baseURL() + " (the local demo keeps what it receives in memory only: it is gone when the demo stops)";
}

}  // namespace orvale::demo
