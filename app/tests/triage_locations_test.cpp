/*
 * Tests how reloadLocations fetches the repository listing and turns it into repositories, place
 * targets, offered manuscripts and a preselected assignment. LocationsHarness registers a canned
 * reply for the listing path. It gives the model a client and a target, with an optional requested
 * shelfmark, before any test reloads. The listing mixes ids that parse as UUIDs with ones that do
 * not, and includes a repository with one coordinate, so the tests can see which repositories
 * become targets.
 */
#include <gtest/gtest.h>

#include "orvale/api/client.hpp"
#include "orvale/testing/fake_service.hpp"
#include "triage_test_support.hpp"

namespace orvale::app {
namespace {

using namespace testkit;

constexpr const char* kLocationsPath = "/api/catalogue/repositories";

// Builds one manuscript object as JSON text; its title is "T " plus the id, and its item key is
// empty.
std::string locationsManuscript(const std::string& id, const std::string& shelfmark) {
  return R"({"id":")" + id + R"(","title":"T )" + id + R"(","shelfmark":")" + shelfmark +
         R"(","repository":"R","item_key":""})";
}

// Five repositories: a canonical UUID, the same digits without dashes, a decimal id, 32
// characters with one that is no hexadecimal digit, and one with a latitude alone.
const std::string kLocationsListing =
    std::string(R"({"repositories":[)") +
    R"({"id":"6f9619ff-8b86-d011-b42d-00c04fc964ff","title":"First","latitude":48.1,"longitude":11.5,"manuscripts":[)" +
    locationsManuscript("m1", "MS 12 ") + "," + locationsManuscript("m2", "ms 12") + R"(]},)" +
    R"({"id":"6F9619FF8B86D011B42D00C04FC964FF","title":"Second","latitude":50,"longitude":8,"manuscripts":[)" +
    locationsManuscript("m3", "MS 12") + R"(]},)" +
    R"({"id":"42","title":"Decimal","latitude":1,"longitude":2,"manuscripts":[)" + locationsManuscript("m4", "x") +
    R"(]},)" + R"({"id":"6f9619ff8b86d011b42d00c04fc964fg","title":"Not hex","latitude":1,"longitude":2},)" +
    R"({"id":"00000000-0000-0000-0000-000000000001","title":"Half","latitude":3}]})";

struct LocationsHarness {
  orvale::testkit::FakeService service;
  TriageHarness triage;
  std::shared_ptr<api::OrvaleClient> client = std::make_shared<api::OrvaleClient>(
      service.baseURL(), api::OrvaleClientSurface::macos, [] { return std::optional<std::string>("tok"); });

  // The connection id is always "conn", which the first test expects as the connection_id query
  // item.
  explicit LocationsHarness(std::optional<std::string> shelfmark = std::nullopt) {
    service.reply("GET", kLocationsPath, 200, kLocationsListing);
    triage.model->setClient(client);
    triage.model->setTarget(uploadTarget("conn", std::nullopt, std::nullopt, shelfmark));
  }
};

// Only repositories with a parsed UUID and both coordinates become targets. The dashed and
// undashed ids parse to the same UUID, so the two targets share it. rowsByTargetID, keyed by UUID,
// keeps one row for them, the later "Second".
TEST(TriageLocations, LocatedRepositoriesWithUUIDsBecomeTargets) {
  LocationsHarness harness;
  auto& model = *harness.triage.model;
  bool done = false;
  model.reloadLocations([&] { done = true; });
  ASSERT_TRUE(done);
  const auto requests = harness.service.requestsTo(kLocationsPath);
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].query, (api::QueryItems{{"connection_id", "conn"}}));

  EXPECT_EQ(model.repositories().get().size(), 5u);
  const auto uuid = *base::UUID::parse("6F9619FF-8B86-D011-B42D-00C04FC964FF");
  ASSERT_EQ(model.targets().get().size(), 2u);
  EXPECT_EQ(model.targets().get()[0], (photos::RepositoryTarget{uuid, "First", 48.1, 11.5}));
  EXPECT_EQ(model.targets().get()[1], (photos::RepositoryTarget{uuid, "Second", 50, 8}));
  ASSERT_EQ(model.rowsByTargetID().size(), 1u);
  EXPECT_EQ(model.rowsByTargetID().at(uuid).title, "Second");
  // Repositories that are no target keep their manuscripts on offer.
  EXPECT_EQ(model.allManuscripts().size(), 4u);
  // m4 belongs to the decimal-id repository, which is no target, and comes after m1 to m3 in
  // listing order.
  EXPECT_EQ(model.allManuscripts()[3].id, "m4");
  EXPECT_EQ(model.assignment().get(), std::nullopt);
  EXPECT_EQ(model.statusMessage().get(), std::nullopt);
}

// Preselection compares shelfmarks ignoring case but not whitespace, and takes the first match in
// listing order.
TEST(TriageLocations, PreselectsTheRequestedShelfmarkIgnoringCaseOnly) {
  LocationsHarness harness("Ms 12");
  auto& model = *harness.triage.model;
  model.reloadLocations();
  ASSERT_TRUE(model.assignment().get());
  EXPECT_EQ(model.assignment().get()->id, "m2");  // "MS 12 " has a trailing blank; m3's repository comes later

  // A chosen manuscript is never replaced by a later load.
  model.setAssignment(model.allManuscripts()[3]);
  model.reloadLocations();
  EXPECT_EQ(model.assignment().get()->id, "m4");
}

// A 500 on the second load empties repositories, targets and the row map, sets no status message
// and still runs the completion; the earlier assignment survives.
TEST(TriageLocations, AFailedListingEmptiesTheListsSilentlyAndKeepsTheAssignment) {
  LocationsHarness harness("ms 12");
  auto& model = *harness.triage.model;
  model.reloadLocations();
  ASSERT_EQ(model.assignment().get()->id, "m2");
  harness.service.inject(kLocationsPath, orvale::testkit::FakeService::Fault::withStatus(500));
  bool done = false;
  model.reloadLocations([&] { done = true; });
  EXPECT_TRUE(done);
  EXPECT_TRUE(model.repositories().get().empty());
  EXPECT_TRUE(model.targets().get().empty());
  EXPECT_TRUE(model.rowsByTargetID().empty());
  EXPECT_EQ(model.assignment().get()->id, "m2");
  EXPECT_EQ(model.statusMessage().get(), std::nullopt);

  // Without a client or a target nothing is asked.
  const auto asked = harness.service.requests().size();
  model.setTarget(std::nullopt);
  model.reloadLocations();
  model.setTarget(uploadTarget("conn"));
  model.setClient(nullptr);
  model.reloadLocations();
  EXPECT_EQ(harness.service.requests().size(), asked);
}

}  // namespace
}  // namespace orvale::app
