// Reference import, the index and ingest resolution through libcurl against the loopback fake.

#include <gtest/gtest.h>

#include "orvale/api/client.hpp"
#include "orvale/testing/fake_captures.hpp"
#include "orvale/testing/fake_reference_import.hpp"

namespace orvale::api {
namespace {

// One client is driven through the fake service over real HTTP, so query encoding, headers and
// reply decoding are all exercised end to end.
TEST(ReferenceImportLoopback, FromLimitsToAResolvedIngest) {
  testkit::FakeService service;
  testkit::FakeCaptures captures(service);
  testkit::FakeReferenceImport imports(service, captures);
  int tokenCalls = 0;
  // The token callback counts its calls, so the test can show importLimits never asks for a token.
  OrvaleClient client(service.baseURL(), OrvaleClientSurface::macos, [&]() -> std::optional<std::string> {
    ++tokenCalls;
    return "tok";
  });

  EXPECT_EQ(client.importLimits().zoteroMaxFileMB, 50);
  EXPECT_EQ(tokenCalls, 0);
  ASSERT_EQ(service.requestsTo("/api/import/limits").size(), 1u);
  // The limits request goes out with no Authorization header at all.
  EXPECT_FALSE(service.requestsTo("/api/import/limits")[0].headers.contains("Authorization"));

  const auto found = client.importSearch("C++", 5);
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].summary, "C++");

  // A DOI with slashes, parentheses, angle brackets, colons and a semicolon. It must come back
  // byte for byte, so encoding on the way out and decoding at the fake agree.
  const std::string doi = "10.1002/(SICI)1097-4571(199806)49:8<693::AID-ASI4>3.0.CO;2-0";
  const auto looked = client.importLookup(doi);
  ASSERT_EQ(looked.size(), 1u);
  EXPECT_EQ(looked[0].doi(), doi);
  EXPECT_EQ(looked[0].zoteroItem.doi, doi);
  EXPECT_EQ(looked[0].identifiers.count("isbn"), 0u);
  EXPECT_TRUE(looked[0].hasOpenAccessPDF());

  // Saves using the token from the lookup. The connection id travels in the body, so the save
  // request has no query.
  const ImportSaveReply saved = client.importSave(
      {.candidateToken = looked[0].candidateToken, .collectionKey = "COLL1", .connectionId = "c1", .resolvePdf = true});
  EXPECT_EQ(saved.created, "ITEM1");
  EXPECT_EQ(saved.pdf.kind(), PdfOutcome::Kind::attached);
  EXPECT_TRUE(service.requestsTo("/api/import/save")[0].query.empty());

  const LibraryExists exists = client.libraryExists({.doi = doi, .title = ""});
  EXPECT_TRUE(exists.exists);
  ASSERT_TRUE(exists.match);
  EXPECT_EQ(exists.match->key, "ITEM1");
  // A DOI the service doesn't know gives exists false.
  EXPECT_FALSE(client.libraryExists({.doi = "10.1/none"}).exists);

  client.requestIndexScan();
  const auto scans = service.requestsTo("/api/library/index/scan");
  ASSERT_EQ(scans.size(), 1u);
  // A scan with no connection sends neither a body nor a Content-Type.
  EXPECT_FALSE(scans[0].headers.contains("Content-Type"));
  EXPECT_TRUE(scans[0].body.empty());
  const IndexItemStatus status = client.indexItemStatus("ITEM1", "");
  EXPECT_TRUE(status.found);
  EXPECT_EQ(status.state, "indexed");
  EXPECT_EQ(status.coverage, "item");

  // A single file with a 64-character digest and a size of 1000.
  const auto ingest = client.ingestRequest({{"paper.pdf", std::string(64, 'a'), 1000, "application/pdf"}});
  ASSERT_EQ(ingest.files.size(), 1u);
  const IngestFileOut resolved = client.ingestResolve(ingest.files[0].ingestId, {.identifier = "10.1/y"});
  EXPECT_EQ(resolved.ingestId, ingest.files[0].ingestId);
  EXPECT_EQ(resolved.status, "attached");
  EXPECT_EQ(resolved.itemKey, "ITEM2");
  // An ingest id the fake doesn't know comes back as an HTTP error status, which surfaces as
  // Case::http and not as a decoding error.
  try {
    client.ingestResolve("ingest-unknown", {});
    FAIL() << "expected an HTTP error";
  } catch (const OrvaleAPIError& e) {
    EXPECT_EQ(e.kind(), OrvaleAPIError::Case::http);
  }
}

}  // namespace
}  // namespace orvale::api
