// Collections, membership, tags and the item listing by query end to end on loopback.

#include <gtest/gtest.h>

#include "orvale/api/client.hpp"
#include "orvale/testing/fake_library.hpp"

namespace orvale::api {
namespace {

// The fake service holds the data. Every step reads back through the client, so a wrong encoding
// or decoding shows as a wrong listing or tag list.
TEST(LibraryCollectionsLoopback, BuildFillListAndTearDownATree) {
  testkit::FakeService service;
  testkit::FakeLibrary library{service};
  // The token provider always answers "tok", so no call is refused for lack of a token.
  OrvaleClient client{service.baseURL(), OrvaleClientSurface::macos, [] { return std::optional<std::string>("tok"); }};
  const std::string connection = "project-1";
  // Items and tags are seeded under the same connection id that every client call below passes.
  const std::string cpp = library.addItem("book", {{"title", "The C++ Programming Language"}}, connection);
  const std::string c = library.addItem("book", {{"title", "The C Programming Language"}}, connection);
  library.addTag(cpp, "programming", connection);
  library.addTag(c, "programming", connection);
  library.addTag(c, "classic", connection);

  auto parent = client.createCollection("Languages", std::nullopt, connection);
  // The child names the parent's created key, so placing puts it at depth 1 with the path
  // "Languages / systems".
  auto child = client.createCollection("systems", parent.created, connection);
  auto collections = client.libraryCollections(connection);
  auto placed = LibraryCollection::placed(collections);
  ASSERT_EQ(placed.size(), 2u);
  EXPECT_EQ(placed[1].path, "Languages / systems");
  EXPECT_EQ(placed[1].depth, 1);
  EXPECT_EQ(LibraryCollection::subtree(parent.created, collections),
            (std::set<std::string>{parent.created, child.created}));

  auto added = client.addToCollection(child.created, {cpp, c}, connection);
  EXPECT_EQ(added.added, (std::vector<std::string>{cpp, c}));

  LibraryQuery query;
  query.collectionKey = child.created;
  // Only the first title contains " C++ " with its spaces. A single hit therefore shows the value
  // reached the server unchanged.
  query.conditions = {{LibraryCondition::Field::title, LibraryCondition::Op::contains, " C++ "}};
  auto listed = client.libraryItems(query, connection);
  ASSERT_EQ(listed.items.size(), 1u) << "the plus signs arrive intact";
  EXPECT_EQ(listed.items[0].key, cpp);

  auto tags = client.libraryTags("", 10, connection);
  // "programming" was added to both items yet appears once, and the tags come back in alphabetical
  // order.
  EXPECT_EQ(tags.tags, (std::vector<std::string>{"classic", "programming"}));
  // The search "class" matches only "classic".
  EXPECT_EQ(client.libraryTags("class", 10, connection).tags, std::vector<std::string>{"classic"});

  // std::nullopt as the new parent moves the child to the top level, so it is placed at depth 0
  // under its own name.
  client.moveCollection(child.created, std::nullopt, connection);
  placed = LibraryCollection::placed(client.libraryCollections(connection));
  ASSERT_EQ(placed.size(), 2u);
  EXPECT_EQ(placed[0].path, "Languages");
  EXPECT_EQ(placed[1].path, "systems") << "moved to the top level";
  EXPECT_EQ(placed[1].depth, 0);

  auto removed = client.removeFromCollection(child.created, {cpp, c}, connection);
  EXPECT_EQ(removed.removed, (std::vector<std::string>{cpp, c}));
  // The same query now finds nothing, because the child holds no items after the removal.
  EXPECT_TRUE(client.libraryItems(query, connection).items.empty());

  client.renameCollection(parent.created, "Tongues", connection);
  client.deleteCollection(child.created, connection);
  client.deleteCollection(parent.created, connection);
  // Once both deletes are done, the listing for the connection must be empty.
  EXPECT_TRUE(client.libraryCollections(connection).empty());
}

}  // namespace
}  // namespace orvale::api
