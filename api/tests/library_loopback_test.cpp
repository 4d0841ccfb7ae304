// The library item endpoints end to end: libcurl against the in-memory library on loopback.

#include <gtest/gtest.h>

#include "orvale/api/client.hpp"
#include "orvale/api/item_keys.hpp"
#include "orvale/base/sha256.hpp"
#include "orvale/testing/fake_library.hpp"

namespace orvale::api {
namespace {

using testkit::FakeLibrary;
using testkit::FakeService;

// Drives one item through every library endpoint against FakeService and FakeLibrary. The client
// creates the item over HTTP, while the fake library adds a cited item, two attachments and a
// citation directly. Each later step reads back what the earlier ones left. The order matters: the
// record's numChildren of 3 counts the attachments and the note, and the graph's one edge comes
// from the citation. The final check shows that deleting the created item leaves the cited item in
// place.
TEST(LibraryLoopback, AnItemFromCreationToDeletion) {
  FakeService service;
  FakeLibrary library{service};
  // The token provider always returns "tok", so every call is authorised; each call's connection
  // string selects which library it works on.
  OrvaleClient client{service.baseURL(), OrvaleClientSurface::macos, [] { return std::optional<std::string>("tok"); }};
  const std::string connection = "project-1";

  auto created = client.createLibraryItem(
      "book", {{"title", "The C++ Programming Language"}, {"date", "2013"}, {"publisher", "Addison-Wesley"}},
      {{"author", "Bjarne", "Stroustrup", std::nullopt}}, {}, connection);
  // The cited item goes straight into the fake library under "project-1", bypassing the client, so
  // the search below still finds only the created item.
  const std::string cited = library.addItem("book", {{"title", "Simula Begin"}, {"date", "1973"}}, connection);
  library.addCitation(created.key, cited, connection);

  auto found = client.searchLibrary("C++", std::nullopt, connection);
  ASSERT_EQ(found.items.size(), 1u) << "the plus signs reach the service as they were typed";
  EXPECT_EQ(found.items[0].key, created.key);
  EXPECT_EQ(found.items[0].creators, "Stroustrup, Bjarne") << "read from the authors list";
  EXPECT_TRUE(client.searchLibrary("C  ", std::nullopt, connection).items.empty());
  // With no connection the call reaches a different library, and nothing was created there.
  EXPECT_TRUE(client.searchLibrary("C++").items.empty()) << "another connection's library is separate";

  auto item = client.libraryItem(created.key, connection);
  EXPECT_EQ(item.title, "The C++ Programming Language");
  EXPECT_EQ(item.itemType, "book");

  std::string pdf = "%PDF-1.7\n";
  for (int i = 0; i < 4096; ++i) pdf.push_back(static_cast<char>(i * 7 % 256));
  const std::string attachmentKey =
      library.addAttachment(created.key, "tcpl.pdf", "application/pdf", pdf, "<p>Preface</p>", connection);
  auto children = client.libraryItemChildren(created.key, connection);
  EXPECT_EQ(children.itemKey, created.key);
  ASSERT_EQ(children.openablePDFs().size(), 1u);
  EXPECT_EQ(children.openablePDFs()[0].key, attachmentKey);
  EXPECT_EQ(base::sha256Hex(client.attachmentFileData(attachmentKey, connection)), base::sha256Hex(pdf));
  EXPECT_EQ(client.attachmentReaderPage(attachmentKey, connection), "<p>Preface</p>");
  // This attachment is added with no reader page, so attachmentReaderPage returns nullopt rather
  // than throwing.
  const std::string bare = library.addAttachment(created.key, "notes.txt", "text/plain", "x", std::nullopt, connection);
  EXPECT_EQ(client.attachmentReaderPage(bare, connection), std::nullopt);

  auto note = client.createLibraryNote("<p>Second edition.</p>", created.key, std::nullopt, connection);
  EXPECT_TRUE(ZoteroItemKey::isValid(note.created));
  EXPECT_FALSE(note.existing);
  EXPECT_TRUE(client.createLibraryNote("<p>again</p>", created.key, note.created, connection).existing);
  EXPECT_EQ(library.notesOf(created.key, connection), std::vector<std::string>{"<p>Second edition.</p>"});

  auto record = client.libraryItemRecord(created.key, connection);
  EXPECT_EQ(record.publisher, "Addison-Wesley");
  // The three children are the PDF, the text attachment and the note.
  EXPECT_EQ(record.numChildren, 3);
  // Only filled detail fields become rows, in their fixed order; the title is not a row.
  EXPECT_EQ(record.details(),
            (std::vector<LibraryItemDetail>{{"Authors", "Stroustrup, Bjarne"}, {"Publisher", "Addison-Wesley"}}));

  client.updateLibraryItem(created.key, {{"volume", "4"}}, connection);
  EXPECT_EQ(client.libraryItemRecord(created.key, connection).volume, "4");

  // The citation joins the author as "last, first" with the date 2013 sent at creation.
  auto entries = client.bibliography({created.key}, "chicago", connection);
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].key, created.key);
  EXPECT_EQ(entries[0].citation, "(Stroustrup, Bjarne 2013)");

  // The created item is the seed node. The cited item follows at distance 1, joined by the one
  // edge that addCitation made.
  auto graph = client.libraryGraph({created.key}, connection);
  EXPECT_EQ(graph.seeds, std::vector<std::string>{created.key});
  ASSERT_EQ(graph.nodes.size(), 2u);
  EXPECT_TRUE(graph.nodes[0].seed);
  EXPECT_EQ(graph.nodes[1].key, cited);
  EXPECT_EQ(graph.nodes[1].distance, 1);
  ASSERT_EQ(graph.edges.size(), 1u);
  EXPECT_EQ(graph.edges[0].target, cited);

  // After the delete, reading the item throws an HTTP error with status 404 instead of returning
  // anything.
  client.deleteLibraryItem(created.key, connection);
  try {
    client.libraryItem(created.key, connection);
    FAIL() << "expected a 404";
  } catch (const OrvaleAPIError& e) {
    EXPECT_EQ(e.kind(), OrvaleAPIError::Case::http);
    EXPECT_EQ(e.status(), 404);
  }
  // The remaining item is the cited one, which the delete did not touch.
  EXPECT_EQ(library.itemCount(connection), 1u);
}

}  // namespace
}  // namespace orvale::api
