// A document's outline end to end: libcurl against the in-memory documents on loopback.

#include <gtest/gtest.h>

#include <algorithm>

#include "orvale/api/client.hpp"
#include "orvale/testing/fake_documents.hpp"

namespace orvale::api {
namespace {

using testkit::FakeDocuments;
using testkit::FakeService;

// Uses the same wiring as the document loopback fixture. FakeDocuments answers the outline calls
// on the service, and every call is scoped to connection.
class DocumentOutlineLoopback : public ::testing::Test {
 protected:
  FakeService service;
  FakeDocuments documents{service};
  OrvaleClient client{service.baseURL(), OrvaleClientSurface::macos, [] { return std::optional<std::string>("tok"); }};
  const std::string connection = "project-1";

  // Finds a node by id in a returned list. It throws rather than returning a bad reference, and
  // the test then fails with "no node" and the id.
  const DocumentNode& nodeIn(const std::vector<DocumentNode>& nodes, const std::string& id) {
    auto it = std::find_if(nodes.begin(), nodes.end(), [&](const DocumentNode& n) { return n.id == id; });
    if (it == nodes.end()) throw std::runtime_error("no node " + id);
    return *it;
  }
};

TEST_F(DocumentOutlineLoopback, NodesSourcesAndNotesOfOneDocument) {
  auto document = client.createDocument("Thesis", connection);

  // Two nodes: a chapter and a section under it.
  auto chapter = client.createDocumentNode(document.id, "Chapter", {}, connection);
  // The section is created under the chapter, so its depth is 1.
  auto section = client.createDocumentNode(document.id, "Section", {.parentId = chapter.id}, connection);
  EXPECT_EQ(section.parentId, chapter.id);
  EXPECT_EQ(section.depth, 1);

  // A save, then a second save from the revision the first one started from.
  auto saved = client.saveDocumentNodeBody(document.id, section.id, "First words\n\n## Second part\nMore words",
                                           section.rev, connection);
  // The first save starts from the section's current revision, so it must be stored, not refused.
  ASSERT_FALSE(saved.isConflict());
  auto& stored = std::get<NodeSaveOutcome::Saved>(saved.value);
  // A stored save moves the revision up by exactly one.
  EXPECT_EQ(stored.rev, section.rev + 1);
  EXPECT_EQ(stored.wordCount, 7);
  // The save reuses the old revision after the first save has moved it on. It is refused as a
  // conflict carrying the message, the stored revision and the body that was saved first.
  auto stale = client.saveDocumentNodeBody(document.id, section.id, "Other words", section.rev, connection);
  EXPECT_EQ(stale, NodeSaveOutcome::conflict("This section was changed elsewhere.", stored.rev,
                                             "First words\n\n## Second part\nMore words"));

  // Only the status and the compile flag are patched. The move below checks that both survive.
  client.patchDocumentNode(document.id, section.id, {.status = "done", .includeInCompile = false}, connection);

  // Moved to the top level, after the chapter; then split at its second-level heading.
  auto moved = client.moveDocumentNode(document.id, section.id, std::nullopt, 1, connection);
  // After the move the section has no parent, depth 0 and position 1, after the chapter at
  // position 0.
  const auto& top = nodeIn(moved, section.id);
  EXPECT_FALSE(top.parentId.has_value());
  EXPECT_EQ(top.depth, 0);
  EXPECT_EQ(top.position, 1);
  EXPECT_EQ(top.status, "done");
  EXPECT_FALSE(top.includeInCompile);
  auto split = client.splitDocumentNode(document.id, section.id, 2, connection);
  // Splitting yields three nodes. The new node takes the "Second part" heading as its title and
  // gets path "3".
  ASSERT_EQ(split.size(), 3u);
  EXPECT_EQ(split[2].title, "Second part");
  EXPECT_EQ(split[2].path, "3");
  // The split returns the whole outline, so a fresh fetch must equal it.
  EXPECT_EQ(client.documentNodes(document.id, connection), split);

  // Two items pinned in bulk to the chapter, one in detail to the section.
  client.pinDocumentSources(document.id, chapter.id, {"K2", "K1"}, connection);
  client.pinDocumentSource(document.id, section.id, "K3", "A3", "p. 12", "a quote", "supports", "", "", connection);
  auto chapterPins = client.documentSources(document.id, chapter.id, connection);
  ASSERT_EQ(chapterPins.size(), 2u);
  EXPECT_EQ(chapterPins[0].itemKey, "K2");
  // Changes the second pin, K1, which the combined list below checks for its new locator and note.
  client.updateDocumentSource(document.id, chapter.id, chapterPins[1].id, "A1", "f. 2r", "", "contrasts", "see p. 3",
                              connection);

  // The document's pins come grouped by node; the groups follow their keys' order.
  auto all = client.documentSources(document.id, std::nullopt, connection);
  ASSERT_EQ(all.size(), 3u);
  std::vector<std::string> nodeOrder{chapter.id, section.id};
  std::sort(nodeOrder.begin(), nodeOrder.end());
  EXPECT_EQ(all[0].nodeId, nodeOrder[0]);
  EXPECT_EQ(all[2].nodeId, nodeOrder[1]);
  auto changed = std::find_if(all.begin(), all.end(), [](const DocumentSource& s) { return s.itemKey == "K1"; });
  ASSERT_NE(changed, all.end());
  EXPECT_EQ(changed->locator, "f. 2r");
  EXPECT_EQ(changed->note, "see p. 3");
  // Unpinning K2 leaves only K1 on the chapter.
  client.unpinDocumentSource(document.id, chapter.id, chapterPins[0].id, connection);
  EXPECT_EQ(client.documentSources(document.id, chapter.id, connection).size(), 1u);

  // A note added, changed and deleted.
  client.createDocumentNote(document.id, section.id, "Check the date", connection);
  auto notes = client.documentNotes(document.id, connection);
  ASSERT_EQ(notes.size(), 1u);
  // The note is attached to the section it was created on.
  EXPECT_EQ(notes[0].nodeId, section.id);
  client.updateDocumentNote(document.id, notes[0].id, "Checked", connection);
  EXPECT_EQ(client.documentNotes(document.id, connection).at(0).text, "Checked");
  client.deleteDocumentNote(document.id, notes[0].id, connection);
  EXPECT_TRUE(client.documentNotes(document.id, connection).empty());

  // A node deleted with what hangs off it.
  client.deleteDocumentNode(document.id, chapter.id, connection);
  auto left = client.documentNodes(document.id, connection);
  EXPECT_EQ(left.size(), 2u);
  EXPECT_EQ(client.documentSources(document.id, std::nullopt, connection).size(), 1u);

  // Deletes carry no body and no content type.
  for (const auto& request : service.requests())
    if (request.method == "DELETE") {
      EXPECT_TRUE(request.body.empty());
      EXPECT_FALSE(request.headers.get("Content-Type").has_value());
    }
}

// Saving to a node that does not exist returns a 404 as an OrvaleAPIError of kind http. Only a
// conflict comes back as a save outcome.
TEST_F(DocumentOutlineLoopback, RefusalsOtherThanAConflictArriveAsErrors) {
  auto document = client.createDocument("Thesis", connection);
  try {
    client.saveDocumentNodeBody(document.id, "missing", "Words", 1, connection);
    FAIL() << "expected the refusal";
  } catch (const OrvaleAPIError& e) {
    EXPECT_EQ(e.kind(), OrvaleAPIError::Case::http);
    EXPECT_EQ(e.status(), 404);
    // apiDetailMessage pulls the service's message out of the error detail.
    EXPECT_EQ(apiDetailMessage(e.detail()), "No such node.");
  }
}

}  // namespace
}  // namespace orvale::api
