// The catalogue endpoints end to end: libcurl against the in-memory catalogue on loopback.

#include <gtest/gtest.h>

#include "orvale/api/client.hpp"
#include "orvale/testing/fake_catalogue.hpp"

namespace orvale::api {
namespace {

using testkit::FakeCatalogue;
using testkit::FakeService;

// Each test builds its own fake service, an in-memory catalogue bound to that service, and a
// client at the service's base URL whose token provider always returns "tok". Members initialise
// in declaration order, so service must stay first: catalogue takes it by reference and client
// reads service.baseURL().
class CatalogueLoopback : public ::testing::Test {
 protected:
  FakeService service;
  FakeCatalogue catalogue{service};
  OrvaleClient client{service.baseURL(), OrvaleClientSurface::macos, [] { return std::optional<std::string>("tok"); }};
  // The tests pass this connection id to every call that should see the seeded data; a call that
  // omits it reaches a separate catalogue, as the first test checks.
  const std::string connection = "project-1";
};

// Reduces captures to their ids so that order and membership can be compared as one plain vector.
std::vector<std::string> captureIds(const std::vector<CatalogueCapture>& captures) {
  std::vector<std::string> ids;
  for (const auto& c : captures) ids.push_back(c.id);
  return ids;
}

TEST_F(CatalogueLoopback, CreateLocateAndFileByReference) {
  // The abbreviation is sent as " BAV\n" and the listing below shows it stored as "BAV", so the
  // surrounding white space is trimmed.
  auto node = client.createRepository("Biblioteca Apostolica Vaticana", " BAV\n", connection);
  EXPECT_EQ(node.level, "repository");
  auto repositories = client.catalogueRepositories(connection);
  ASSERT_EQ(repositories.size(), 1u);
  EXPECT_EQ(repositories[0].id, node.id);
  EXPECT_EQ(repositories[0].referenceCode, "BAV");
  EXPECT_FALSE(repositories[0].isLocated());
  // With no argument, no connection_id is sent, and that catalogue stays empty even though
  // project-1 now holds a repository.
  EXPECT_TRUE(client.catalogueRepositories().empty()) << "another connection's catalogue is separate";

  // Locating takes two requests: it creates a place authority, then sets that authority on the
  // node's description. The next lines check both results: the coordinates, a single place with
  // source "manual", and a description value pointing at that place.
  client.locateRepository(node.id, "Vatican City", 41.9029, 12.4534, connection);
  repositories = client.catalogueRepositories(connection);
  ASSERT_TRUE(repositories[0].isLocated());
  EXPECT_DOUBLE_EQ(*repositories[0].latitude, 41.9029);
  EXPECT_DOUBLE_EQ(*repositories[0].longitude, 12.4534);
  EXPECT_EQ(repositories[0].placeLabel, "Vatican City");
  auto places = client.authorities("place", connection);
  ASSERT_EQ(places.size(), 1u);
  EXPECT_EQ(places[0].source, "manual");
  auto description = client.describe(CatalogueDescribeOwner::node, node.id, connection);
  ASSERT_EQ(description.values.size(), 1u);
  EXPECT_EQ(description.values[0].authority->id, places[0].id);

  const std::string reference = "BAV, Vat. lat., 3225";
  // "BAV, Vat. lat., 3225" becomes three steps: BAV reuses the repository just created, "Vat.
  // lat." is a new series and 3225 is a new manuscript. That gives creates {1 node, 1 manuscript}
  // and reuses 1, and the last step's id is kind, label and level joined by "|".
  auto plan = client.planReference(reference, std::nullopt, connection);
  ASSERT_EQ(plan.steps.size(), 3u);
  EXPECT_FALSE(plan.steps[0].isNew());
  EXPECT_TRUE(plan.steps[1].isNew());
  EXPECT_EQ(plan.steps[2].id(), "new_manuscript|3225|manuscript");
  EXPECT_EQ(plan.creates, (ReferencePlan::Creates{1, 1}));
  EXPECT_EQ(plan.reuses, 1);
  // Counts are {nodes, manuscripts}; {1, 0} is still only the repository, so planning writes
  // nothing.
  EXPECT_EQ(client.catalogueTree(connection).counts, (CatalogueTree::Counts{1, 0})) << "a plan changes nothing";

  auto result = client.applyReference(reference, std::nullopt, connection);
  EXPECT_EQ(result.nodesCreated, 1);
  ASSERT_EQ(result.manuscripts.size(), 1u);
  EXPECT_EQ(result.manuscripts[0].referenceCode, "3225");
  // A present but empty existingManuscripts means the reference matched no manuscript already in
  // the catalogue.
  ASSERT_TRUE(result.existingManuscripts.has_value());
  EXPECT_TRUE(result.existingManuscripts->empty());

  // Applying the same text again creates no manuscript and reports the first run's manuscript as
  // existing, so a repeated apply does not duplicate.
  auto again = client.applyReference(reference, std::nullopt, connection);
  EXPECT_EQ(again.manuscriptsCreated, 0);
  EXPECT_EQ(again.existingManuscripts, result.manuscripts);

  auto tree = client.catalogueTree(connection);
  // Two nodes (repository and series) and one manuscript, even after two applies.
  EXPECT_EQ(tree.counts, (CatalogueTree::Counts{2, 1}));
  ASSERT_EQ(tree.nodes.size(), 1u);
  ASSERT_EQ(tree.nodes[0].children.size(), 1u);
  EXPECT_EQ(tree.nodes[0].children[0].title, "Vat. lat.");
  EXPECT_EQ(tree.nodes[0].children[0].manuscripts.at(0).id, result.manuscripts[0].id);

  // The library item is created on its own and only joins the catalogue manuscript when attachItem
  // links it by key.
  auto item = client.createManuscriptItem({{"title", "Vat. lat. 3225"}}, connection);
  client.attachItem(result.manuscripts[0].id, item.key, connection);
  auto row = client.catalogueRepositories(connection)[0].manuscripts.at(0);
  EXPECT_EQ(row.itemKey, item.key);
  // The row's display name stays the shelfmark "3225" and not the item's title.
  EXPECT_EQ(row.displayName(), "3225");
}

TEST_F(CatalogueLoopback, ReadFoliosPlaceCapturesAndOverrideALabel) {
  // This test seeds the fake catalogue directly, so only the reads, placements and label change
  // below travel over HTTP.
  auto repository = catalogue.addRepository("Bodleian", "Bodl.", connection);
  auto manuscript = catalogue.addManuscript(repository, "Herbal", "MS. Ashmole 1462", connection);
  auto pages = catalogue.addFolios(manuscript, 2, connection);
  auto c1 = catalogue.addCapture(manuscript, "IMG_1", connection);
  auto c2 = catalogue.addCapture(manuscript, "IMG_2", connection);
  auto c3 = catalogue.addCapture(manuscript, "IMG_3", connection);

  // Two folios start as 1r and 1v under foliation, and the three captures are still unplaced, in
  // creation order.
  auto state = client.catalogueFolios(manuscript, connection);
  ASSERT_TRUE(state.manuscript.has_value());
  EXPECT_EQ(state.manuscript->referenceCode, "MS. Ashmole 1462");
  EXPECT_EQ(state.manuscript->numberingSystems.at(0).name, "foliation");
  ASSERT_EQ(state.folios.size(), 2u);
  EXPECT_EQ(state.folios[1].label, "1v");
  EXPECT_EQ(captureIds(state.pool), (std::vector{c1, c2, c3}));

  // A fill puts captures on an existing page in the order given, c2 before c1. Each placed capture
  // records its page and leaves the pool, so only c3 is left there.
  state = client.placeCatalogueCaptures(manuscript, CataloguePlacement::fill({{pages[0], {c2, c1}}}, connection));
  EXPECT_EQ(captureIds(state.folios[0].captures), (std::vector{c2, c1}));
  EXPECT_EQ(state.folios[0].captures[0].pageId, pages[0]);
  EXPECT_EQ(captureIds(state.pool), std::vector{c3});

  // An insert before pages[0] adds a new folio holding c3 ahead of it. The old pages shift to
  // indices 1 and 2, the last is relabelled 2r, and the pool is now empty.
  state = client.placeCatalogueCaptures(manuscript, CataloguePlacement::insert(pages[0], {{c3}}, connection));
  ASSERT_EQ(state.folios.size(), 3u);
  EXPECT_EQ(captureIds(state.folios[0].captures), std::vector{c3});
  EXPECT_EQ(state.folios[1].id, pages[0]);
  EXPECT_EQ(state.folios[2].label, "2r");
  EXPECT_TRUE(state.pool.empty());

  auto label = client.overrideFolioLabel(manuscript, pages[1], "iii", connection);
  // pages[1] now sits at sequence index 2. The override "iii" becomes both its label and its
  // override, while the labels the numbering systems would still give are foliation 2r and
  // pagination 3.
  EXPECT_EQ(label, (CatalogueFolioLabel{pages[1], 2, "iii", "iii", {{"foliation", "2r"}, {"pagination", "3"}}}));
}

TEST_F(CatalogueLoopback, MoveAndDeleteNodes) {
  // The apply reports the node it ended on; this test treats it as the series and moves and
  // deletes it.
  auto applied = client.applyReference("Bodleian, Ashmole, MS. Ashmole 1462", std::nullopt, connection);
  ASSERT_TRUE(applied.nodeId.has_value());
  auto series = *applied.nodeId;

  client.moveCatalogueNode(series, std::nullopt, connection);  // a 204 without a body
  auto tree = client.catalogueTree(connection);
  ASSERT_EQ(tree.nodes.size(), 2u);
  // As a new top-level node the series is listed after the repository.
  EXPECT_EQ(tree.nodes[1].id, series);

  auto deletion = client.deleteCatalogueNode(series, connection);
  // The deletion reports the series title with one node and one manuscript removed; afterwards
  // only the repository is left, counts {1, 0}.
  EXPECT_EQ(deletion, (CatalogueNodeDeletion{"Ashmole", 1, 1}));
  EXPECT_EQ(client.catalogueTree(connection).counts, (CatalogueTree::Counts{1, 0}));
}

TEST_F(CatalogueLoopback, ASecondStepFailureLeavesTheAuthorityAndTheRepositoryUnlocated) {
  auto repository = catalogue.addRepository("Bodleian", "", connection);
  // The 503 is set on the describe path, which is used only by the second request of locating, so
  // the authority request still succeeds.
  service.inject("/api/catalogue/describe/node/" + repository, FakeService::Fault::withStatus(503, "{}", 1));

  EXPECT_THROW(client.locateRepository(repository, "Oxford", 51.754, -1.254, connection), LocateRepositoryError);
  // The place authority made by the first request is not removed when the second one fails.
  EXPECT_EQ(catalogue.authorityCount(connection), 1u);
  EXPECT_FALSE(client.catalogueRepositories(connection).at(0).isLocated());
}

TEST_F(CatalogueLoopback, IdentifiersReachTheServiceAsOneSegment) {
  try {
    // "a/../b" is sent as a single path segment, so the fake looks up a node with that literal id
    // and replies 404 rather than resolving the dots.
    client.deleteCatalogueNode("a/../b", connection);
    FAIL() << "the fake knows no such node";
  } catch (const OrvaleAPIError& e) {
    EXPECT_EQ(e.status(), 404);
  }
  auto sent = service.requests().back();
  // Each slash is encoded as %2F, the connection goes in the query, and a delete carries no body.
  EXPECT_EQ(sent.path, "/api/catalogue/nodes/a%2F..%2Fb");
  EXPECT_EQ(sent.query, (QueryItems{{"connection_id", connection}}));
  EXPECT_EQ(sent.body, "");
}

}  // namespace
}  // namespace orvale::api
