// The writing-document and research-document calls end to end: libcurl against the in-memory
// documents on loopback.

#include <gtest/gtest.h>

#include "orvale/api/client.hpp"
#include "orvale/testing/fake_documents.hpp"

namespace orvale::api {
namespace {

using testkit::FakeDocuments;
using testkit::FakeService;

// FakeDocuments registers its document handlers on service. It is declared after service so it is
// built after it. Every call below passes connection as the project, and the test shows other
// projects see none of these documents.
class DocumentLoopback : public ::testing::Test {
 protected:
  FakeService service;
  FakeDocuments documents{service};
  OrvaleClient client{service.baseURL(), OrvaleClientSurface::macos, [] { return std::optional<std::string>("tok"); }};
  const std::string connection = "project-1";
};

TEST_F(DocumentLoopback, AWritingDocumentThroughItsVersions) {
  // The title is trimmed on create: "  Field notes \n" becomes "Field notes", with kind "note" and
  // version 1.
  auto created = client.createDocument("  Field notes \n", connection);
  EXPECT_EQ(created.title, "Field notes");
  EXPECT_EQ(created.kind, "note");
  EXPECT_EQ(created.version, 1);
  client.createDocument("Other", connection);

  // The search " notes" matches only the first of the two documents, so total is 1, not 2.
  auto page = client.documents("note", 10, 0, " notes", connection);
  ASSERT_EQ(page.documents.size(), 1u);
  EXPECT_EQ(page.total, 1);
  EXPECT_EQ(page.documents[0].id, created.id);
  EXPECT_EQ(client.documents("note", 10, 0, std::nullopt, connection).total, 2);
  // Leaving out the connection gives a total of 0, so documents are held per connection.
  EXPECT_EQ(client.documents("note", 10, 0).total, 0) << "another connection's documents are separate";

  client.updateDocument(created.id, "Notes from the field", connection);
  // Checkpointing after an update makes version 2 and takes the updated title.
  auto checkpoint = client.checkpointDocument(created.id, std::nullopt, connection);
  EXPECT_EQ(checkpoint.version, 2);
  EXPECT_EQ(checkpoint.title, "Notes from the field");

  auto versions = client.documentVersions(created.id, connection);
  ASSERT_EQ(versions.size(), 2u);
  // Versions are listed newest first: index 0 is version 2.
  EXPECT_EQ(versions[0].version, 2);
  // Fetching version 1 returns that version's body and marks it as not current.
  auto first = client.document(created.id, 1, connection);
  EXPECT_EQ(first.bodyMarkdown, "# Field notes");
  EXPECT_EQ(first.isCurrent, false);

  auto compiled = client.compileDocument(created.id, connection);
  EXPECT_EQ(compiled.bodyMarkdown, "# Field notes");
  EXPECT_FALSE(compiled.html.empty());

  auto draft = client.makeDraftFromAttachment("ATT1", "ITEM1", connection);
  EXPECT_EQ(draft.title, "Draft from ATT1");
  // The import call must carry its keys without any query parameters.
  EXPECT_TRUE(service.requestsTo("/api/documents/import-attachment").at(0).query.empty());
  EXPECT_EQ(documents.documentCount(connection), 3u);

  client.deleteDocument(created.id, connection);
  client.deleteDocument(draft.id, connection);
  // Three documents less the two deleted leaves the one titled "Other".
  EXPECT_EQ(documents.documentCount(connection), 1u);
}

TEST_F(DocumentLoopback, AResearchDocumentRevisedAndFiled) {
  // Unlike createDocument, the research title " Findings " keeps its spaces.
  auto created = client.createResearch(" Findings ", "research", "Draft text", connection);
  EXPECT_EQ(created.title, " Findings ");
  EXPECT_EQ(created.kind, "research");

  ResearchSource withAttachment{"K1", "A1", "p. 3", "first quote", "supports", "", "", ""};
  // The second source has no attachment key. After filing it comes back as an empty string, not as
  // absent.
  ResearchSource withoutAttachment{"K2", std::nullopt, "f. 2r", "second quote", "contrasts", "", "", ""};
  auto revised =
      client.reviseResearch(created.id, "Findings", "Revised text", {withAttachment, withoutAttachment}, connection);
  // Revising bumps the version from 1 to 2.
  EXPECT_EQ(revised.version, 2);
  client.setResearchStatus(created.id, "ready", connection);

  auto filed = client.fileResearch(created.id, connection);
  EXPECT_TRUE(documents.isFiled(created.id, connection));
  EXPECT_EQ(filed.bodyMarkdown, "Revised text");
  EXPECT_EQ(filed.status, "filed");
  ASSERT_TRUE(filed.sources.has_value());
  ASSERT_EQ(filed.sources->size(), 2u);
  EXPECT_EQ((*filed.sources)[0].attachmentKey, "A1");
  EXPECT_EQ((*filed.sources)[1].itemKey, "K2");
  EXPECT_EQ((*filed.sources)[1].attachmentKey, "");

  // Filing is a POST with no body, so it must also have no Content-Type.
  auto filing = service.requestsTo("/api/documents/" + created.id + "/file-in-library");
  ASSERT_EQ(filing.size(), 1u);
  EXPECT_EQ(filing[0].method, "POST");
  EXPECT_TRUE(filing[0].body.empty());
  EXPECT_FALSE(filing[0].headers.get("Content-Type").has_value());

  client.deleteDocument(created.id, connection);
  EXPECT_EQ(documents.documentCount(connection), 0u);
}

}  // namespace
}  // namespace orvale::api
