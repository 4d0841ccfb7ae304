// The perspective endpoints end to end against the loopback fake.

#include <gtest/gtest.h>

#include "orvale/api/client.hpp"
#include "orvale/testing/fake_perspectives.hpp"
#include "perspective_tree_compare.hpp"

namespace orvale::api {
namespace {

using testkit::FakePerspectives;
using testkit::FakeService;

// Members are built in declaration order, so service exists before fake and client are built from
// it; reordering them would hand fake and client an unbuilt service.
class PerspectiveLoopback : public ::testing::Test {
 protected:
  FakeService service;
  FakePerspectives fake{service};
  // The token provider always returns "tok".
  OrvaleClient client{service.baseURL(), OrvaleClientSurface::macos, [] { return std::optional<std::string>("tok"); }};
  // Every call passes this connection id; a call without it sees another connection's data, as the
  // placements check shows.
  const std::string connection = "c1";
};

TEST_F(PerspectiveLoopback, BuildEditReadAndTakeApartATree) {
  const ArrangementField date("date", "Date", "date", false, true, {}, std::nullopt, 0, std::nullopt);
  // Two levels at sort orders 0 and 1, the first with a date field; the level ids are empty in the
  // request.
  auto created =
      client.createPerspective("Archive", "By fonds", {{"", "Fonds", 0, {date}}, {"", "Series", 1, {}}}, connection);
  EXPECT_EQ(created.kind, "custom");
  // The list for this connection holds exactly the one perspective just created.
  EXPECT_EQ(client.perspectives(connection), std::vector{created});

  auto box = client.addLevel(created.id, "Box", {}, connection);
  const ArrangementField colour("colour", "Colour", "text", false, false, {"red", "blue"}, std::nullopt, 1, "voc-1");
  // After the Fonds and Series levels at depths 0 and 1, the added Box level sits at depth 2.
  box = client.updateLevel(box.id, {.fields = LevelUpdate::Fields::replaceWith({colour}), .connectionId = connection});
  EXPECT_EQ(box.fields, std::vector{colour});
  EXPECT_EQ(box.depth, 2);

  auto fonds = client.createPerspectiveNode(
      created.id, {.label = "Fonds A",
                   .values = {{"date", JSONValue::string("1850")}, {"note", JSONValue::null()}},
                   .target = NodeTargetIn{.itemKey = "K1", .canvasIndex = 2, .region = "xywh=0,0,5,5"},
                   .connectionId = connection});
  EXPECT_EQ(fonds.target.kind, "item");
  EXPECT_EQ(fonds.target.canvasIndex, 2);
  auto series =
      client.createPerspectiveNode(created.id, {.label = "Series 1", .parentId = fonds.id, .connectionId = connection});
  auto other =
      client.createPerspectiveNode(created.id, {.label = "Series 2", .parentId = fonds.id, .connectionId = connection});
  EXPECT_EQ(other.sequenceIndex, 1);

  fonds = client.updatePerspectiveNode(fonds.id, {.target = NodeTargetIn{.itemKey = "K1"}, .connectionId = connection});
  EXPECT_FALSE(fonds.target.canvasIndex) << "the two keys the target left none are cleared";
  EXPECT_EQ(fonds.target.region, "");
  EXPECT_EQ(fonds.target.itemKey, "K1");

  // Moving series to index 2 puts it after other at index 1, which is why the expected children
  // are other, then series.
  series = client.movePerspectiveNode(series.id, {.sequenceIndex = 2, .connectionId = connection});
  EXPECT_EQ(series.sequenceIndex, 2);

  auto detail = client.perspective(created.id, connection);
  // At this point there are three levels (Fonds, Series, Box) and three nodes, so both counts are
  // 3.
  EXPECT_EQ(detail.counts, (PerspectiveDetail::Counts{3, 3}));
  ASSERT_EQ(detail.nodes.size(), 1u);
  PerspectiveNode expected = fonds;
  expected.children = {other, series};
  // Nodes compare by id alone, so the tree is compared member by member.
  tests::expectSameTree(detail.nodes[0], expected);
  EXPECT_TRUE(detail.nodes[0].values.at("note").isNull());
  EXPECT_EQ(detail.nodes[0].children[0].levelName, "Series");

  auto placements = client.placements("K1", connection);
  ASSERT_EQ(placements.size(), 1u);
  // Only fonds targets K1, and as a root it has an empty breadcrumb.
  EXPECT_EQ(placements[0].id(), fonds.id);
  EXPECT_EQ(placements[0].levelName, "Fonds");
  EXPECT_TRUE(placements[0].breadcrumb.empty());
  EXPECT_TRUE(client.placements("K1").empty()) << "another connection";

  // Series 1 has no children, so deleting it removes 1 node.
  EXPECT_EQ(client.deletePerspectiveNode(series.id, connection), (NodeDeleteSummary{"Series 1", 1}));
  client.deleteLevel(box.id, connection);
  // Deleting Box leaves the two levels the perspective was created with.
  EXPECT_EQ(client.perspective(created.id, connection).levels.size(), 2u);
  client.deletePerspective(created.id, connection);
  EXPECT_TRUE(client.perspectives(connection).empty());
}

}  // namespace
}  // namespace orvale::api
