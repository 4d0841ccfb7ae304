// What every writing-document and research-document call puts on the wire, and how they fail.

#include <gtest/gtest.h>

#include <functional>

#include "orvale/api/client.hpp"
#include "orvale/api/json_coding.hpp"
#include "orvale/testing/test_client.hpp"
#include "request_shape.hpp"

namespace orvale::api {
namespace {

// Host only. Each case adds its path and query through documentsURL.
constexpr char kDocumentsBase[] = "https://orvale.test";

// Empty listing page, used as the reply to every listing case.
const std::string kDocPage = R"({"total":0,"start":0,"documents":[]})";
// Summary reply for the calls that create, checkpoint or revise.
const std::string kDocSummary = R"({"id":"d1","title":"T","kind":"note","status":"draft","version":1})";
const std::string kDocDetail = R"({"id":"d1","title":"T","version":2,"bodyMarkdown":"# T"})";
// Compile reply carrying both the markdown and the rendered HTML.
const std::string kDocCompiled = R"({"bodyMarkdown":"# T","html":"<h1>T</h1>"})";
const std::string kDocVersions = R"({"versions":[]})";

std::string documentsURL(const std::string& pathAndQuery) { return kDocumentsBase + pathAndQuery; }

// Every field except the two keys is fixed. The revise case can then show that title, creators and
// year never reach the request.
ResearchSource researchSource(std::string itemKey, std::optional<std::string> attachmentKey) {
  return {std::move(itemKey), std::move(attachmentKey), "p. 4", "a quote", "supports", "A title", "Doe, J.", "1901"};
}

// Each case pairs a call with the ordered list of requests it must send. All send one request
// except fileResearch, which sends two.
std::vector<tests::RequestSequenceCase> documentShapeCases() {
  // Query parameters go in a fixed order: kind, limit, start, then q and connection_id. kind,
  // limit and start are sent even when empty or zero. q is dropped when the query holds only
  // spaces, tabs or no-break spaces, but a lone line break is sent as q=%0A.
  return {
      // --- listing: query order and the q rule ---
      {"documents sends kind, limit and start always, even empty and zero",
       [](OrvaleClient& c) { c.documents("", 0, 0); },
       {{"GET", documentsURL("/api/documents?kind=&limit=0&start=0"), std::nullopt, kDocPage}}},
      {"a query of spaces sends no q",
       [](OrvaleClient& c) { c.documents("note", 20, 40, "  ", "c1"); },
       {{"GET", documentsURL("/api/documents?kind=note&limit=20&start=40&connection_id=c1"), std::nullopt, kDocPage}}},
      {"a query of a tab and a no-break space sends no q",
       [](OrvaleClient& c) { c.documents("note", 1, 2, "\t\u00A0"); },
       {{"GET", documentsURL("/api/documents?kind=note&limit=1&start=2"), std::nullopt, kDocPage}}},
      {"a query with words is sent untrimmed, before the connection",
       [](OrvaleClient& c) { c.documents("note", 20, 0, " a ", ""); },
       {{"GET", documentsURL("/api/documents?kind=note&limit=20&start=0&q=%20a%20&connection_id="), std::nullopt,
         kDocPage}}},
      {"a line break is search text",
       [](OrvaleClient& c) { c.documents("note", 20, 0, "\n"); },
       {{"GET", documentsURL("/api/documents?kind=note&limit=20&start=0&q=%0A"), std::nullopt, kDocPage}}},

      // --- creating: the cleaned title ---
      {"createDocument trims spaces and a line break around the title",
       [](OrvaleClient& c) { c.createDocument("  My words \n", "c1"); },
       {{"POST", documentsURL("/api/documents?connection_id=c1"),
         R"({"title":"My words","body_markdown":"# My words","kind":"note","write_through":false,"connection_id":"c1"})",
         kDocSummary}}},
      {"createDocument with an empty title falls back",
       [](OrvaleClient& c) { c.createDocument(""); },
       {{"POST", documentsURL("/api/documents"),
         R"({"title":"Untitled draft","body_markdown":"# Untitled draft","kind":"note","write_through":false})",
         kDocSummary}}},
      {"createDocument with a blank title falls back",
       [](OrvaleClient& c) { c.createDocument(" \n\t\r\n\u2028"); },
       {{"POST", documentsURL("/api/documents"),
         R"({"title":"Untitled draft","body_markdown":"# Untitled draft","kind":"note","write_through":false})",
         kDocSummary}}},

      // --- reading, renaming, deleting ---
      {"document without a version sends no version",
       [](OrvaleClient& c) { c.document("d1"); },
       {{"GET", documentsURL("/api/documents/d1"), std::nullopt, kDocDetail}}},
      {"document puts the version before the connection",
       [](OrvaleClient& c) { c.document("d/1", 3, "c1"); },
       {{"GET", documentsURL("/api/documents/d%2F1?version=3&connection_id=c1"), std::nullopt, kDocDetail}}},
      {"updateDocument sends the title untrimmed, the connection in query and body",
       [](OrvaleClient& c) { c.updateDocument("d1", "  T \n", "c1"); },
       {{"PATCH", documentsURL("/api/documents/d1?connection_id=c1"), R"({"title":"  T \n","connection_id":"c1"})",
         "{}"}}},
      {"updateDocument sends an empty title and an empty connection",
       [](OrvaleClient& c) { c.updateDocument("d1", "", ""); },
       {{"PATCH", documentsURL("/api/documents/d1?connection_id="), R"({"title":"","connection_id":""})", "null"}}},
      {"deleteDocument sends no body",
       [](OrvaleClient& c) { c.deleteDocument("d1", "c1"); },
       {{"DELETE", documentsURL("/api/documents/d1?connection_id=c1"), std::nullopt, "{}"}}},

      // --- compile, checkpoint, versions ---
      {"compileDocument without a connection sends the empty object and no query",
       [](OrvaleClient& c) { c.compileDocument("d1"); },
       {{"POST", documentsURL("/api/documents/d1/compile"), "{}", kDocCompiled}}},
      {"compileDocument with a connection",
       [](OrvaleClient& c) { c.compileDocument("d1", "c1"); },
       {{"POST", documentsURL("/api/documents/d1/compile?connection_id=c1"), R"({"connection_id":"c1"})",
         kDocCompiled}}},
      {"checkpointDocument without title and connection",
       [](OrvaleClient& c) { c.checkpointDocument("d1"); },
       {{"POST", documentsURL("/api/documents/d1/checkpoint"), R"({"write_through":false})", kDocSummary}}},
      {"checkpointDocument sends an empty title too",
       [](OrvaleClient& c) { c.checkpointDocument("d1", "", "c1"); },
       {{"POST", documentsURL("/api/documents/d1/checkpoint?connection_id=c1"),
         R"({"write_through":false,"title":"","connection_id":"c1"})", kDocSummary}}},
      {"documentVersions",
       [](OrvaleClient& c) { c.documentVersions("d1", "c1"); },
       {{"GET", documentsURL("/api/documents/d1/versions?connection_id=c1"), std::nullopt, kDocVersions}}},

      // --- drafts from attachments: the connection in the body only ---
      {"makeDraftFromAttachment with only the attachment key",
       [](OrvaleClient& c) { c.makeDraftFromAttachment("A1"); },
       {{"POST", documentsURL("/api/documents/import-attachment"), R"({"attachment_key":"A1"})", kDocSummary}}},
      {"makeDraftFromAttachment never adds a query",
       [](OrvaleClient& c) { c.makeDraftFromAttachment("A1", "I1", ""); },
       {{"POST", documentsURL("/api/documents/import-attachment"),
         R"({"attachment_key":"A1","item_key":"I1","connection_id":""})", kDocSummary}}},

      // --- research documents ---
      {"createResearch sends the title untrimmed and created_by ios",
       [](OrvaleClient& c) { c.createResearch(" T ", "research", "Body\n", "c1"); },
       {{"POST", documentsURL("/api/documents?connection_id=c1"),
         R"({"title":" T ","kind":"research","body_markdown":"Body\n","created_by":"ios","connection_id":"c1"})",
         kDocSummary}}},
      {"createResearch keeps an empty title",
       [](OrvaleClient& c) { c.createResearch("", "", ""); },
       {{"POST", documentsURL("/api/documents"), R"({"title":"","kind":"","body_markdown":"","created_by":"ios"})",
         kDocSummary}}},
      {"reviseResearch sends the sources in order without title, creators and year",
       [](OrvaleClient& c) {
         // The sources are sent in the given order. A missing attachment key and an empty one both
         // go out as "", and each source carries only key, attachment, locator, quote and role.
         c.reviseResearch("d1", "T", "B",
                          {researchSource("K3", std::nullopt), researchSource("K1", "A1"), researchSource("K2", "")},
                          "c1");
       },
       {{"POST", documentsURL("/api/documents/d1/versions?connection_id=c1"),
         R"({"title":"T","body_markdown":"B","sources":[)"
         R"({"item_key":"K3","attachment_key":"","locator":"p. 4","quote":"a quote","role":"supports"},)"
         R"({"item_key":"K1","attachment_key":"A1","locator":"p. 4","quote":"a quote","role":"supports"},)"
         R"({"item_key":"K2","attachment_key":"","locator":"p. 4","quote":"a quote","role":"supports"}],)"
         R"("connection_id":"c1"})",
         kDocSummary}}},
      {"reviseResearch without sources sends an empty list",
       [](OrvaleClient& c) { c.reviseResearch("d1", "T", "B", {}); },
       {{"POST", documentsURL("/api/documents/d1/versions"), R"({"title":"T","body_markdown":"B","sources":[]})",
         kDocSummary}}},
      {"setResearchStatus",
       [](OrvaleClient& c) { c.setResearchStatus("d1", "final", "c1"); },
       {{"PATCH", documentsURL("/api/documents/d1?connection_id=c1"), R"({"status":"final","connection_id":"c1"})",
         "{}"}}},
      {"fileResearch files without body, then reads the document without a version",
       [](OrvaleClient& c) { c.fileResearch("d1", "c1"); },
       {{"POST", documentsURL("/api/documents/d1/file-in-library?connection_id=c1"), std::nullopt, "{}"},
        {"GET", documentsURL("/api/documents/d1?connection_id=c1"), std::nullopt, kDocDetail}}},
  };
}

// Runs every case through expectRequestSequences, which compares the requests each call sends
// against the listed ones.
TEST(DocumentRequests, EveryCallSendsItsDocumentedShape) { tests::expectRequestSequences(documentShapeCases()); }

// Empty, "." and ".." ids must raise InvalidRequestError before the token is asked for, and
// nothing may be sent.
TEST(DocumentRequests, UnusableDocumentIdsAreRefusedBeforeTheTokenIsAsked) {
  for (const std::string id : {"", ".", ".."}) {
    for (const auto& call : std::vector<std::function<void(OrvaleClient&)>>{
             [&](OrvaleClient& c) { c.updateDocument(id, "T"); },
             [&](OrvaleClient& c) { c.deleteDocument(id); },
             [&](OrvaleClient& c) { c.document(id); },
             [&](OrvaleClient& c) { c.fileResearch(id); },
             [&](OrvaleClient& c) { c.reviseResearch(id, "T", "B", {}); },
         }) {
      // Traces only the id, since the same five calls run for each id.
      SCOPED_TRACE("id \"" + id + "\"");
      testkit::TestClient f;
      EXPECT_THROW(call(f.client), InvalidRequestError);
      EXPECT_EQ(f.transport->requestCount(), 0u);
      EXPECT_EQ(f.tokenCalls, 0);
    }
  }
}

// "\xFF" can never appear in UTF-8, and "\xC3" lacks its continuation byte. Both bodies must fail
// with EncodingError before the token is asked for.
TEST(DocumentRequests, BodiesThatAreNotUTF8FailBeforeTheTokenIsAsked) {
  testkit::TestClient f;
  EXPECT_THROW(f.client.updateDocument("d1", "\xFF"), EncodingError);
  EXPECT_THROW(f.client.createResearch("T", "k", "\xC3"), EncodingError);
  EXPECT_EQ(f.tokenCalls, 0);
  EXPECT_EQ(f.transport->requestCount(), 0u);
}

// Runs the call and returns the kind of OrvaleAPIError it throws. If nothing is thrown, the test
// is marked failed and transport is returned so that the function still has a value.
OrvaleAPIError::Case documentFailureCase(const std::function<void()>& call) {
  try {
    call();
  } catch (const OrvaleAPIError& e) {
    return e.kind();
  }
  ADD_FAILURE() << "expected an OrvaleAPIError";
  return OrvaleAPIError::Case::transport;
}

// The calls that return nothing still read their reply as one JSON document of any shape.
TEST(DocumentRequests, CallsReturningNothingNeedAJSONReply) {
  // Any JSON value is accepted, even a bare string or false. An empty reply, bare text or a
  // truncated "{" fails decoding.
  const std::vector<std::pair<std::string, std::function<void(OrvaleClient&)>>> calls = {
      {"updateDocument", [](OrvaleClient& c) { c.updateDocument("d1", "T"); }},
      {"deleteDocument", [](OrvaleClient& c) { c.deleteDocument("d1"); }},
      {"setResearchStatus", [](OrvaleClient& c) { c.setResearchStatus("d1", "final"); }},
  };
  for (const auto& [name, call] : calls) {
    for (const std::string body : {"{}", "null", "[1]", "\"ok\"", "false"}) {
      SCOPED_TRACE(name + " answered " + body);
      testkit::TestClient f;
      f.transport->reply(200, body);
      EXPECT_NO_THROW(call(f.client));
    }
    for (const std::string body : {"", "ok", "{"}) {
      SCOPED_TRACE(name + " answered \"" + body + "\"");
      testkit::TestClient f;
      f.transport->reply(200, body);
      EXPECT_EQ(documentFailureCase([&] { call(f.client); }), OrvaleAPIError::Case::decoding);
    }
  }
}

// The "versions" member is required; a reply under any other name fails decoding.
TEST(DocumentRequests, AVersionsReplyWithoutVersionsFails) {
  testkit::TestClient f;
  f.transport->reply(200, R"({"items":[]})");
  EXPECT_EQ(documentFailureCase([&] { f.client.documentVersions("d1"); }), OrvaleAPIError::Case::decoding);
}

// Versions keep the service's order (3 before 1) with no sorting. A missing createdAt decodes to
// nullopt.
TEST(DocumentRequests, VersionsAreReturnedInTheServicesOrder) {
  testkit::TestClient f;
  f.transport->reply(200, R"({"versions":[{"version":3,"excerpt":"c"},{"version":1,"excerpt":"a","createdAt":"t"}]})");
  EXPECT_EQ(f.client.documentVersions("d1"), (std::vector<DocumentVersion>{{3, "c", std::nullopt}, {1, "a", "t"}}));
}

// --- filing a research document: two requests, strictly in turn ---

TEST(FileResearch, ReturnsTheDocumentReadAfterFiling) {
  // Two replies are queued: first for the filing POST, then for the following read.
  testkit::TestClient f;
  f.transport->reply(200, "{}");
  f.transport->reply(200, R"({"id":"d1","title":"T","version":4,"bodyMarkdown":"B","status":"filed"})");
  // The returned detail is the one from the read, not the filing reply.
  auto detail = f.client.fileResearch("d1");
  EXPECT_EQ(detail.version, 4);
  EXPECT_EQ(detail.status, "filed");
  EXPECT_EQ(f.transport->requestCount(), 2u);
}

// When the POST fails, with an http error or an undecodable reply, the error is thrown and the GET
// is never sent.
TEST(FileResearch, AFailedFilingSendsNoRead) {
  for (const auto& [status, body, expected] : std::vector<std::tuple<int, std::string, OrvaleAPIError::Case>>{
           {500, R"({"detail":"boom"})", OrvaleAPIError::Case::http},
           {200, "", OrvaleAPIError::Case::decoding},
       }) {
    SCOPED_TRACE(status);
    testkit::TestClient f;
    f.transport->reply(status, body);
    EXPECT_EQ(documentFailureCase([&] { f.client.fileResearch("d1"); }), expected);
    EXPECT_EQ(f.transport->requestCount(), 1u);
  }
}

// When the filing succeeds but the read fails, the read's 404 is what the caller sees. The
// requests list still shows the POST followed by the GET.
TEST(FileResearch, AFailedReadIsThrownAfterTheFilingSucceeded) {
  testkit::TestClient f;
  f.transport->reply(200, "{}");
  f.transport->reply(404, R"({"detail":"gone"})");
  try {
    f.client.fileResearch("d1", "c1");
    FAIL() << "expected the read's failure";
  } catch (const OrvaleAPIError& e) {
    EXPECT_EQ(e.kind(), OrvaleAPIError::Case::http);
    EXPECT_EQ(e.status(), 404);
  }
  auto sent = f.transport->requests();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0].method, "POST");
  EXPECT_EQ(sent[1].method, "GET");
}

}  // namespace
}  // namespace orvale::api
