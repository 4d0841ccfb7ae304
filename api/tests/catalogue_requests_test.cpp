// What every catalogue endpoint puts on the wire, and how the catalogue calls fail.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <deque>
#include <functional>
#include <limits>

#include "orvale/api/client.hpp"
#include "orvale/api/json_coding.hpp"
#include "orvale/testing/recording_transport.hpp"
#include "orvale/testing/recording_uploader.hpp"
#include "orvale/testing/scripted_streaming_transport.hpp"
#include "request_shape.hpp"

namespace orvale::api {
namespace {

using testkit::RecordingTransport;

// Every expected URL below is built from this base by api().
constexpr char kBase[] = "https://orvale.test";

// A recording transport takes the queued replies and logs what is sent. The streaming transport
// and uploader are needed to build the client, but these tests give them nothing. The token
// provider counts its calls.
struct CatalogueFixture {
  std::shared_ptr<RecordingTransport> transport = std::make_shared<RecordingTransport>();
  // Tokens handed out one per call; "tok" once the list runs out.
  std::deque<std::optional<std::string>> tokens;
  // Lets a test prove whether a call asked for a token at all.
  int tokenCalls = 0;
  OrvaleClient client{kBase,
                      transport,
                      std::make_shared<testkit::ScriptedStreamingTransport>(),
                      std::make_shared<testkit::RecordingUploader>(),
                      OrvaleClientSurface::macos,
                      [this]() -> std::optional<std::string> {
                        // The count goes up on every call, including calls made after the queue
                        // has run out.
                        ++tokenCalls;
                        if (tokens.empty()) return "tok";
                        // A queued nullopt makes the client behave as if signed out for that one
                        // call.
                        auto next = tokens.front();
                        tokens.pop_front();
                        return next;
                      }};
};

// Minimal valid replies for each endpoint, given after each expected request so the call decodes
// and the case checks only what was sent.
const std::string kRepositories = R"({"repositories":[]})";
const std::string kNodeRef = R"({"id":"n9","title":"T","level":"repository"})";
const std::string kDeletion = R"({"title":"T","nodes":3,"manuscripts":12})";
const std::string kPlan = R"({"steps":[],"creates":{"nodes":0,"manuscripts":0},"reuses":0})";
const std::string kResult = R"({"nodes_created":0,"manuscripts_created":0,"reused":0,"manuscripts":[]})";
const std::string kFolios = R"({"folios":[],"pool":[]})";
const std::string kLabel = R"({"id":"p1","sequence_index":0,"label":"","override":"","labels_by_system":{}})";
const std::string kTree = R"({"nodes":[],"counts":{"nodes":0,"manuscripts":0}})";
const std::string kDescription = R"({"fields":[],"values":[],"inherited":[],"issues":[]})";
const std::string kAuthorityRef = R"({"id":"a1","kind":"place","label":"Rome","uri":""})";
const std::string kEmpty = "{}";

std::string api(const std::string& pathAndQuery) { return kBase + pathAndQuery; }

// Each case is a name, a client call, and the requests it must send in order: method, full URL,
// exact body (nullopt for none) and the reply to give. Bodies are compared as text, so key order
// and number formatting are part of the check.
std::vector<tests::RequestSequenceCase> shapeCases() {
  using Owner = CatalogueDescribeOwner;
  // The createRepository cases show that Unicode white space, such as U+3000, U+00A0, U+2028,
  // U+0085 and U+2003, is trimmed from both ends of the abbreviation but never from the title.
  // U+200B is not white space and stays, and a blank abbreviation gives an empty reference code
  // and no alternative name. An empty connection is still sent as "connection_id=".
  return {
      // --- repositories and nodes ---
      {"repositories without a connection send no query",
       [](OrvaleClient& c) { c.catalogueRepositories(); },
       {{"GET", api("/api/catalogue/repositories"), std::nullopt, kRepositories}}},
      {"repositories with an empty connection still send it",
       [](OrvaleClient& c) { c.catalogueRepositories(""); },
       {{"GET", api("/api/catalogue/repositories?connection_id="), std::nullopt, kRepositories}}},
      {"createRepository trims Unicode white space from the abbreviation only",
       [](OrvaleClient& c) { c.createRepository("  Biblioteca ", "\u3000 BAV\u00A0\u2028\n", "c1"); },
       {{"POST", api("/api/catalogue/nodes"),
         R"({"title":"  Biblioteca ","level":"repository","reference_code":"BAV","alternative_names":["BAV"],)"
         R"("connection_id":"c1"})",
         kNodeRef}}},
      {"createRepository with a blank abbreviation sends no alternative name",
       [](OrvaleClient& c) { c.createRepository("X", " \n\t\u0085\u2003", std::nullopt); },
       {{"POST", api("/api/catalogue/nodes"),
         R"({"title":"X","level":"repository","reference_code":"","alternative_names":[]})", kNodeRef}}},
      {"createRepository keeps inner spaces and characters that are not white space",
       [](OrvaleClient& c) { c.createRepository("X", "\u200BMS  A\r\n"); },
       {{"POST", api("/api/catalogue/nodes"),
         "{\"title\":\"X\",\"level\":\"repository\",\"reference_code\":\"\u200BMS  "
         "A\",\"alternative_names\":[\"\u200BMS  A\"]}",
         kNodeRef}}},
      {"moving to the top level without a connection sends an empty object",
       [](OrvaleClient& c) { c.moveCatalogueNode("n1", std::nullopt); },
       {{"POST", api("/api/catalogue/nodes/n1/move"), "{}", kEmpty}}},
      {"moving sends the node id as one segment",
       [](OrvaleClient& c) { c.moveCatalogueNode("a/../b", "p1", "c1"); },
       {{"POST", api("/api/catalogue/nodes/a%2F..%2Fb/move"), R"({"parent_id":"p1","connection_id":"c1"})", kEmpty}}},
      {"moving with only a connection",
       [](OrvaleClient& c) { c.moveCatalogueNode("n1", std::nullopt, "c1"); },
       {{"POST", api("/api/catalogue/nodes/n1/move"), R"({"connection_id":"c1"})", kEmpty}}},
      {"deleting puts the connection in the query and sends no body",
       [](OrvaleClient& c) { c.deleteCatalogueNode("n 1", "c1"); },
       {{"DELETE", api("/api/catalogue/nodes/n%201?connection_id=c1"), std::nullopt, kDeletion}}},
      {"locating creates a manual place, then sets it on the node",
       [](OrvaleClient& c) { c.locateRepository("n1", "Rome", 0.0, -12.5, "c1"); },
       {{"POST", api("/api/catalogue/authorities"),
         R"({"kind":"place","label":"Rome","latitude":0.0,"longitude":-12.5,"source":"manual","connection_id":"c1"})",
         R"({"id":"a7","kind":"place"})"},
        {"PUT", api("/api/catalogue/describe/node/n1"),
         R"({"field_key":"isdiah:place","authority_id":"a7","connection_id":"c1"})", kEmpty}}},
      {"locating without a connection",
       [](OrvaleClient& c) { c.locateRepository("n/1", "", 41.9, 12.5); },
       {{"POST", api("/api/catalogue/authorities"),
         R"({"kind":"place","label":"","latitude":41.9,"longitude":12.5,"source":"manual"})", R"({"id":"a/8"})"},
        {"PUT", api("/api/catalogue/describe/node/n%2F1"), R"({"field_key":"isdiah:place","authority_id":"a/8"})",
         kEmpty}}},
      {"attaching an item",
       [](OrvaleClient& c) { c.attachItem("m1", "K1", "c1"); },
       {{"PATCH", api("/api/catalogue/manuscripts/m1"), R"({"item_key":"K1","connection_id":"c1"})", kEmpty}}},
      {"a manuscript item with no fields still writes an empty object",
       [](OrvaleClient& c) { c.createManuscriptItem({}); },
       {{"POST", api("/api/library/items"), R"({"fields":{},"item_type":"manuscript"})", R"({"key":"K"})"}}},
      {"a manuscript item with fields and a connection",
       [](OrvaleClient& c) {
         // Fields are given title first but written as archive before title, so the field map is
         // encoded in key order, not insertion order.
         c.createManuscriptItem({{"title", "T"}, {"archive", "A"}}, "c1");
       },
       {{"POST", api("/api/library/items"),
         R"({"fields":{"archive":"A","title":"T"},"item_type":"manuscript","connection_id":"c1"})",
         R"({"created":"K"})"}}},

      // --- references ---
      {"a plan sends the text untrimmed and nothing else",
       [](OrvaleClient& c) { c.planReference("  BAV, Vat. lat. 1 "); },
       {{"POST", api("/api/catalogue/reference/plan"), R"({"text":"  BAV, Vat. lat. 1 "})", kPlan}}},
      {"an apply with context and connection",
       [](OrvaleClient& c) { c.applyReference("", "ctx", "c1"); },
       {{"POST", api("/api/catalogue/reference/apply"), R"({"text":"","context_id":"ctx","connection_id":"c1"})",
         kResult}}},

      // --- folios ---
      {"folios of a manuscript",
       [](OrvaleClient& c) { c.catalogueFolios("m/1", "c1"); },
       {{"GET", api("/api/catalogue/manuscripts/m%2F1/folios?connection_id=c1"), std::nullopt, kFolios}}},
      {"an empty fill writes both lists",
       [](OrvaleClient& c) { c.placeCatalogueCaptures("m1", CataloguePlacement::fill({})); },
       {{"POST", api("/api/catalogue/manuscripts/m1/folios/place"), R"({"mode":"fill","assignments":[],"groups":[]})",
         kFolios}}},
      {"a fill carries its connection in the body only",
       [](OrvaleClient& c) {
         // The connection travels only in the body, never in the URL, and a page with no captures
         // still appears with an empty capture list.
         c.placeCatalogueCaptures("m1", CataloguePlacement::fill({{"p1", {"c1", "c2"}}, {"p2", {}}}, "k"));
       },
       {{"POST", api("/api/catalogue/manuscripts/m1/folios/place"),
         R"({"mode":"fill","assignments":[{"page_id":"p1","capture_ids":["c1","c2"]},{"page_id":"p2","capture_ids":[]}],)"
         R"("groups":[],"connection_id":"k"})",
         kFolios}}},
      {"an insert at the end has no before_page_id",
       [](OrvaleClient& c) {
         // With no page to insert before, before_page_id is left out; each inner list is written
         // as one group.
         c.placeCatalogueCaptures("m1", CataloguePlacement::insert(std::nullopt, {{"c1"}, {"c2", "c3"}}));
       },
       {{"POST", api("/api/catalogue/manuscripts/m1/folios/place"),
         R"({"mode":"insert","assignments":[],"groups":[["c1"],["c2","c3"]]})", kFolios}}},
      {"an insert before a folio",
       [](OrvaleClient& c) { c.placeCatalogueCaptures("m1", CataloguePlacement::insert("p2", {{"c1"}}, "k")); },
       {{"POST", api("/api/catalogue/manuscripts/m1/folios/place"),
         R"({"mode":"insert","assignments":[],"groups":[["c1"]],"before_page_id":"p2","connection_id":"k"})",
         kFolios}}},
      {"an empty label override still writes the label",
       [](OrvaleClient& c) { c.overrideFolioLabel("m1", "p 1", "", "c1"); },
       {{"PATCH", api("/api/catalogue/manuscripts/m1/folios/p%201"), R"({"label":"","connection_id":"c1"})", kLabel}}},

      // --- tree, descriptions, authorities ---
      {"the tree", [](OrvaleClient& c) { c.catalogueTree(); }, {{"GET", api("/api/catalogue"), std::nullopt, kTree}}},
      {"the tree of a connection",
       [](OrvaleClient& c) { c.catalogueTree("c1"); },
       {{"GET", api("/api/catalogue?connection_id=c1"), std::nullopt, kTree}}},
      {"a node description",
       [](OrvaleClient& c) { c.describe(Owner::node, "n1"); },
       {{"GET", api("/api/catalogue/describe/node/n1"), std::nullopt, kDescription}}},
      {"a manuscript description",
       [](OrvaleClient& c) { c.describe(Owner::manuscript, "m1", "c1"); },
       {{"GET", api("/api/catalogue/describe/manuscript/m1?connection_id=c1"), std::nullopt, kDescription}}},
      {"a capture description",
       [](OrvaleClient& c) { c.describe(Owner::capture, "p7"); },
       {{"GET", api("/api/catalogue/describe/capture/p7"), std::nullopt, kDescription}}},
      {"a perspective node is described under the perspectives API",
       [](OrvaleClient& c) { c.describe(Owner::perspectiveNode, "p7"); },
       {{"GET", api("/api/perspectives/nodes/p7/describe"), std::nullopt, kDescription}}},
      {"a null description value is written as JSON null",
       [](OrvaleClient& c) { c.setDescriptionValue(Owner::node, "n1", "isdiah:place", JSONValue::null()); },
       {{"PUT", api("/api/catalogue/describe/node/n1"), R"({"value":null,"field_key":"isdiah:place"})", kEmpty}}},
      {"a description value with authority and connection",
       [](OrvaleClient& c) {
         // A perspective node uses the perspectives path, the value false is kept as false, and
         // the keys come out as value, field_key, authority_id, connection_id.
         c.setDescriptionValue(Owner::perspectiveNode, "p7", "dc:date", JSONValue::boolean(false), "a1", "c1");
       },
       {{"PUT", api("/api/perspectives/nodes/p7/describe"),
         R"({"value":false,"field_key":"dc:date","authority_id":"a1","connection_id":"c1"})", kEmpty}}},
      {"authorities without arguments send no query",
       [](OrvaleClient& c) { c.authorities(); },
       {{"GET", api("/api/catalogue/authorities"), std::nullopt, R"({"authorities":[]})"}}},
      {"an empty kind is still sent",
       [](OrvaleClient& c) { c.authorities(""); },
       {{"GET", api("/api/catalogue/authorities?kind="), std::nullopt, R"({"authorities":[]})"}}},
      {"kind comes before connection_id",
       [](OrvaleClient& c) { c.authorities("place", "c1"); },
       {{"GET", api("/api/catalogue/authorities?kind=place&connection_id=c1"), std::nullopt, R"({"authorities":[]})"}}},
      {"an authority without coordinates",
       [](OrvaleClient& c) { c.createAuthority("place", "Rome", ""); },
       {{"POST", api("/api/catalogue/authorities"), R"({"kind":"place","label":"Rome","uri":""})", kAuthorityRef}}},
      {"an authority with a latitude alone",
       [](OrvaleClient& c) { c.createAuthority("place", "Rome", "u", 41.9, std::nullopt, "c1"); },
       {{"POST", api("/api/catalogue/authorities"),
         R"({"kind":"place","label":"Rome","uri":"u","latitude":41.9,"connection_id":"c1"})", kAuthorityRef}}},
      {"an authority with a longitude alone",
       [](OrvaleClient& c) { c.createAuthority("place", "Rome", "u", std::nullopt, -0.5); },
       {{"POST", api("/api/catalogue/authorities"), R"({"kind":"place","label":"Rome","uri":"u","longitude":-0.5})",
         kAuthorityRef}}},
  };
}

// Runs every case above through the shared request-shape helper.
TEST(CatalogueRequests, EveryEndpointSendsItsDocumentedShape) { tests::expectRequestSequences(shapeCases()); }

// The three queued replies are used one per call, in order. List replies are read from their
// envelope key ("repositories", "authorities"), and extra top-level keys such as "extra" are
// ignored.
TEST(CatalogueRequests, RepliesAreUnwrappedFromTheirEnvelopes) {
  CatalogueFixture f;
  f.transport->reply(200, R"({"repositories":[{"id":"r1","title":"BAV"}],"extra":1})");
  f.transport->reply(200, R"({"authorities":[{"id":"a1","kind":"place","label":"Rome","uri":"u","source":"manual"}]})");
  f.transport->reply(200, R"({"created":"K1"})");

  auto repositories = f.client.catalogueRepositories();
  ASSERT_EQ(repositories.size(), 1u);
  EXPECT_EQ(repositories[0].title, "BAV");
  // The authority's coordinates were absent from the reply, so both stay unset.
  EXPECT_EQ(f.client.authorities(),
            (std::vector<CatalogueAuthority>{{"a1", "place", "Rome", "u", "manual", std::nullopt, std::nullopt}}));
  EXPECT_EQ(f.client.createManuscriptItem({}).key, "K1");
}

// Identifiers that would address another resource are refused before the token is asked for.
TEST(CatalogueRequests, UnusableIdentifiersAreRefusedBeforeAnythingIsSent) {
  // Ids ".", ".." and empty are refused for move, delete, attach, folio label, describe and locate
  // alike.
  std::vector<std::pair<std::string, std::function<void(OrvaleClient&)>>> calls = {
      {"move ..", [](OrvaleClient& c) { c.moveCatalogueNode("..", std::nullopt); }},
      {"delete empty", [](OrvaleClient& c) { c.deleteCatalogueNode(""); }},
      {"attach .", [](OrvaleClient& c) { c.attachItem(".", "K"); }},
      {"folio label ..", [](OrvaleClient& c) { c.overrideFolioLabel("m1", "..", "1r"); }},
      {"describe empty", [](OrvaleClient& c) { c.describe(CatalogueDescribeOwner::perspectiveNode, ""); }},
      // The node id is checked before the place authority is created, so nothing is left behind.
      {"locate ..", [](OrvaleClient& c) { c.locateRepository("..", "Rome", 1, 2); }},
  };
  for (const auto& [name, call] : calls) {
    SCOPED_TRACE(name);
    // A fresh fixture for each case, so the request and token counts start at zero.
    CatalogueFixture f;
    EXPECT_THROW(call(f.client), InvalidRequestError);
    EXPECT_EQ(f.transport->requestCount(), 0u);
    EXPECT_EQ(f.tokenCalls, 0) << "the token was asked for a request that was never sent";
  }
}

TEST(CatalogueRequests, BodiesThatCannotBeEncodedFailBeforeTheTokenIsAsked) {
  // NaN and infinity have no JSON form, and the last case's text is one the test names as not
  // UTF-8.
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  std::vector<std::pair<std::string, std::function<void(OrvaleClient&)>>> calls = {
      {"locate with NaN", [=](OrvaleClient& c) { c.locateRepository("n1", "Rome", nan, 12); }},
      {"authority with infinite longitude", [=](OrvaleClient& c) { c.createAuthority("place", "R", "", 1.0, inf); }},
      {"description value NaN",
       [=](OrvaleClient& c) {
         c.setDescriptionValue(CatalogueDescribeOwner::node, "n1", "k", JSONValue::number(nan));
       }},
      {"reference text that is not UTF-8", [](OrvaleClient& c) { c.planReference("\xC3("); }},
  };
  // Each case must throw EncodingError with no token call and no request, so the body is encoded
  // before authentication is asked for.
  for (const auto& [name, call] : calls) {
    SCOPED_TRACE(name);
    CatalogueFixture f;
    EXPECT_THROW(call(f.client), EncodingError);
    EXPECT_EQ(f.tokenCalls, 0);
    EXPECT_EQ(f.transport->requestCount(), 0u);
  }
}

TEST(CatalogueRequests, WithoutATokenNothingIsSent) {
  CatalogueFixture f;
  // The first token call yields nothing, so the call fails as notSignedIn and the transport never
  // sees a request.
  f.tokens = {std::nullopt};
  try {
    f.client.catalogueTree();
    FAIL() << "expected notSignedIn";
  } catch (const OrvaleAPIError& e) {
    EXPECT_EQ(e.kind(), OrvaleAPIError::Case::notSignedIn);
  }
  EXPECT_EQ(f.transport->requestCount(), 0u);
}

// Move ignores its reply, so a 204 with an empty body succeeds. Attach and setting a description
// value both parse their reply, so the same empty body is a decoding error for them.
TEST(CatalogueRequests, EmptyRepliesSatisfyOnlyTheMoveThatNeverReadsItsBody) {
  CatalogueFixture f;
  f.transport->reply(204, "");
  EXPECT_NO_THROW(f.client.moveCatalogueNode("n1", "p1"));

  for (const auto& call : std::vector<std::function<void()>>{
           [&] { f.client.attachItem("m1", "K"); },
           [&] { f.client.setDescriptionValue(CatalogueDescribeOwner::node, "n1", "k", JSONValue::string("v")); },
       }) {
    // Each call uses one reply, so every pass of the loop queues its own.
    f.transport->reply(204, "");
    try {
      call();
      FAIL() << "expected a decoding error";
    } catch (const OrvaleAPIError& e) {
      EXPECT_EQ(e.kind(), OrvaleAPIError::Case::decoding);
    }
  }
}

// A reply with only "items" lacks what each call needs: the "repositories" key, the "authorities"
// key, or the plan's steps, creates and reuses. Each must fail as decoding, never as an empty
// result.
TEST(CatalogueRequests, MissingEnvelopesFailAsDecodingErrors) {
  for (const auto& call : std::vector<std::function<void(OrvaleClient&)>>{
           [](OrvaleClient& c) { c.catalogueRepositories(); },
           [](OrvaleClient& c) { c.authorities(); },
           [](OrvaleClient& c) { c.planReference("x"); },
       }) {
    // A fresh fixture for each call, so every call meets the same single reply.
    CatalogueFixture f;
    f.transport->reply(200, R"({"items":[]})");
    try {
      call(f.client);
      FAIL() << "expected a decoding error";
    } catch (const OrvaleAPIError& e) {
      EXPECT_EQ(e.kind(), OrvaleAPIError::Case::decoding);
    }
  }
}

// --- locating a repository: two requests, one token each ---

TEST(LocateRepository, ARefusedAuthoritySendsNothingMoreAndPassesTheErrorOn) {
  // When the first request is refused with 422, the error reaches the caller as a plain http
  // error. One request and one token call show the describe request was never attempted.
  CatalogueFixture f;
  f.transport->reply(422, R"({"detail":"bad label"})");
  try {
    f.client.locateRepository("n1", "Rome", 41.9, 12.5);
    FAIL() << "expected the first refusal";
  } catch (const OrvaleAPIError& e) {
    EXPECT_EQ(e.kind(), OrvaleAPIError::Case::http);
    EXPECT_EQ(e.status(), 422);
  }
  EXPECT_EQ(f.transport->requestCount(), 1u);
  EXPECT_EQ(f.tokenCalls, 1);
}

TEST(LocateRepository, AnAuthorityReplyWithoutIdFailsBeforeTheSecondRequest) {
  CatalogueFixture f;
  // The authority reply has no id, so the second request cannot be built and only one is sent.
  f.transport->reply(201, R"({"kind":"place"})");
  EXPECT_THROW(f.client.locateRepository("n1", "Rome", 41.9, 12.5), OrvaleAPIError);
  EXPECT_EQ(f.transport->requestCount(), 1u);
}

// A failing second step is wrapped in LocateRepositoryError, which keeps the id of the authority
// already created (a7). The wrapper compares equal to the second step's error and shares its
// message.
TEST(LocateRepository, ARefusedValueIsTheSecondRefusalAndKeepsTheAuthority) {
  CatalogueFixture f;
  f.transport->reply(201, R"({"id":"a7"})");
  f.transport->reply(500, R"({"detail":"boom"})");
  try {
    f.client.locateRepository("n1", "Rome", 41.9, 12.5);
    FAIL() << "expected the second refusal";
  } catch (const OrvaleAPIError& e) {
    EXPECT_EQ(e.kind(), OrvaleAPIError::Case::http);
    EXPECT_EQ(e.status(), 500);
    auto* located = dynamic_cast<const LocateRepositoryError*>(&e);
    ASSERT_NE(located, nullptr);
    EXPECT_EQ(located->authorityId(), "a7");
    try {
      std::rethrow_exception(located->cause());
    } catch (const OrvaleAPIError& cause) {
      // The second step's error itself: its case, values and user sentence.
      EXPECT_EQ(e, cause);
      EXPECT_STREQ(e.what(), cause.what());
    }
  }
  // Two requests and two token calls: each step asks for its own token.
  EXPECT_EQ(f.transport->requestCount(), 2u);
  EXPECT_EQ(f.tokenCalls, 2);
}

TEST(LocateRepository, AMissingSecondTokenIsNotSignedInWithoutUnwrapping) {
  CatalogueFixture f;
  // The second token is missing, so the second step fails before sending anything.
  f.tokens = {"tok", std::nullopt};
  f.transport->reply(201, R"({"id":"a7"})");
  try {
    f.client.locateRepository("n1", "Rome", 41.9, 12.5);
    FAIL() << "expected the second step to fail";
  } catch (const OrvaleAPIError& e) {
    // This failure is reported as the plain notSignedIn error with its standard message; the test
    // does not unwrap it from a LocateRepositoryError.
    EXPECT_EQ(e.kind(), OrvaleAPIError::Case::notSignedIn);
    EXPECT_STREQ(e.what(), OrvaleAPIError::notSignedIn().what());
  }
  // One request was sent, but the token was asked for twice: the first call succeeded and the
  // second got none.
  EXPECT_EQ(f.transport->requestCount(), 1u);
  EXPECT_EQ(f.tokenCalls, 2);
}

// A connection lost on the second request is reported with kind transport. The error still carries
// authority a7, and its cause rethrows as the original NetworkError with its code.
TEST(LocateRepository, ALostConnectionOnTheSecondStepKeepsItsCause) {
  CatalogueFixture f;
  f.transport->reply(201, R"({"id":"a7"})");
  f.transport->fail(NetworkError(NetworkErrorCode::networkConnectionLost, "reset"));
  try {
    f.client.locateRepository("n1", "Rome", 41.9, 12.5);
    FAIL() << "expected the second step to fail";
  } catch (const LocateRepositoryError& e) {
    EXPECT_EQ(e.kind(), OrvaleAPIError::Case::transport);
    EXPECT_EQ(e.authorityId(), "a7");
    try {
      std::rethrow_exception(e.cause());
    } catch (const NetworkError& cause) {
      EXPECT_EQ(cause.code(), NetworkErrorCode::networkConnectionLost);
    }
  }
}

}  // namespace
}  // namespace orvale::api
