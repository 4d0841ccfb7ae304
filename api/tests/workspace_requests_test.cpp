// What the vocabulary, scope, copy and exhibition endpoints put on the wire.

#include <gtest/gtest.h>

#include <functional>

#include "orvale/api/client.hpp"
#include "orvale/testing/test_client.hpp"
#include "request_shape.hpp"

namespace orvale::api {
namespace {

using testkit::TestClient;

// Builds the full URL the client is expected to use for the test host.
std::string workspaceURL(const std::string& pathAndQuery) { return "https://orvale.test" + pathAndQuery; }

// These canned replies decode cleanly, so each shape case fails only on what it sends.
const std::string kWorkspaceVocabulary = R"({"id":"v1","name":"N","terms":[],"connection_id":"c"})";
const std::string kWorkspaceConnection = R"({"id":"c1","collection_key":null})";
// A copy job that is not yet finished, given as the reply to the copy calls.
const std::string kWorkspaceCopyJob =
    R"({"id":"j1","status":"queued","destination_id":"d","copied":0,"already_there":0,"failed":{},)"
    R"("files_total":0,"files_done":0,"error":""})";

// `{}` would read as "empty the terms" to some and "leave them" to others, so it is no list change.
template <class Update>
concept TermsFromEmptyBraces = requires {
  Update{.terms = {}};
};
// Braces alone must not compile. To empty the terms a caller has to write Terms::replaceWith({}).
static_assert(!TermsFromEmptyBraces<VocabularyUpdate>);

// Each case gives a name, the call, the method, the exact URL, the body (empty when none may be
// sent) and the reply. An absent connection id leaves out the query, but "" still sends
// "connection_id=". Ids go in as a single escaped segment, so '/', '?', ' ' and '#' are
// percent-encoded.
std::vector<tests::RequestShapeCase> workspaceShapeCases() {
  using Terms = VocabularyUpdate::Terms;
  return {
      // --- vocabularies ---
      {"list without a connection", [](OrvaleClient& c) { c.vocabularies(); }, "GET", workspaceURL("/api/vocabularies"),
       std::nullopt, "[]"},
      {"list with an empty connection", [](OrvaleClient& c) { c.vocabularies(""); }, "GET",
       workspaceURL("/api/vocabularies?connection_id="), std::nullopt, "[]"},
      {"one vocabulary, its id one segment", [](OrvaleClient& c) { c.vocabulary("a/b?c", "c1"); }, "GET",
       workspaceURL("/api/vocabularies/a%2Fb%3Fc?connection_id=c1"), std::nullopt, kWorkspaceVocabulary},
      {"create with no terms still sends the list", [](OrvaleClient& c) { c.createVocabulary("Colours", {}); }, "POST",
       workspaceURL("/api/vocabularies"), R"({"name":"Colours","terms":[]})", kWorkspaceVocabulary},
      {"create with an empty connection sends it in the body",
       [](OrvaleClient& c) {
         // The empty name and the repeated term are sent unchanged; the client neither checks nor
         // removes them.
         c.createVocabulary("", {"red", "red"}, "");
       },
       "POST", workspaceURL("/api/vocabularies"), R"({"name":"","terms":["red","red"],"connection_id":""})",
       kWorkspaceVocabulary},
      {"an update with nothing is still a PATCH of {}", [](OrvaleClient& c) { c.updateVocabulary("v1", {}); }, "PATCH",
       workspaceURL("/api/vocabularies/v1"), "{}", kWorkspaceVocabulary},
      {"an update emptying the terms",
       [](OrvaleClient& c) { c.updateVocabulary("v1", {.terms = Terms::replaceWith({})}); }, "PATCH",
       workspaceURL("/api/vocabularies/v1"), R"({"terms":[]})", kWorkspaceVocabulary},
      {"an update of everything",
       [](OrvaleClient& c) {
         // The body keys come out in the order name, terms, connection_id.
         c.updateVocabulary("v1", {.name = "N", .terms = Terms::replaceWith({"a"}), .connectionId = "c1"});
       },
       "PATCH", workspaceURL("/api/vocabularies/v1"), R"({"name":"N","terms":["a"],"connection_id":"c1"})",
       kWorkspaceVocabulary},
      {"delete carries the connection in the query", [](OrvaleClient& c) { c.deleteVocabulary("v 1", "c1"); }, "DELETE",
       workspaceURL("/api/vocabularies/v%201?connection_id=c1"), std::nullopt, "not json"},
      {"delete with an empty connection", [](OrvaleClient& c) { c.deleteVocabulary("v1", ""); }, "DELETE",
       workspaceURL("/api/vocabularies/v1?connection_id="), std::nullopt, ""},

      // --- scope and copies ---
      {"collections", [](OrvaleClient& c) { c.projectCollections("c/1"); }, "GET",
       workspaceURL("/api/connections/c%2F1/collections"), std::nullopt, "[]"},
      {"a scope of one collection", [](OrvaleClient& c) { c.setProjectScope("c1", "K1"); }, "PATCH",
       workspaceURL("/api/connections/c1"), R"({"collection_key":"K1"})", kWorkspaceConnection},
      {"no scope is an explicit null", [](OrvaleClient& c) { c.setProjectScope("c1", std::nullopt); }, "PATCH",
       workspaceURL("/api/connections/c1"), R"({"collection_key":null})", kWorkspaceConnection},
      {"an empty key is a key, not null", [](OrvaleClient& c) { c.setProjectScope("c1", ""); }, "PATCH",
       workspaceURL("/api/connections/c1"), R"({"collection_key":""})", kWorkspaceConnection},
      {"a copy of no items is still sent", [](OrvaleClient& c) { c.copyItems({}, "s", "d"); }, "POST",
       workspaceURL("/api/library/items/copy"), R"({"source_id":"s","destination_id":"d","item_keys":[]})",
       kWorkspaceCopyJob},
      {"a copy keeps the key order",
       [](OrvaleClient& c) {
         // The keys are sent in the caller's order, not sorted.
         c.copyItems({"K2", "K1"}, "s", "d");
       },
       "POST", workspaceURL("/api/library/items/copy"),
       R"({"source_id":"s","destination_id":"d","item_keys":["K2","K1"]})", kWorkspaceCopyJob},
      {"a copy job", [](OrvaleClient& c) { c.itemCopy("j#1"); }, "GET", workspaceURL("/api/library/copies/j%231"),
       std::nullopt, kWorkspaceCopyJob},

      // --- exhibitions ---
      {"exhibitions without a connection", [](OrvaleClient& c) { c.exhibitions(); }, "GET",
       workspaceURL("/api/publish/exhibitions"), std::nullopt, R"({"exhibitions":[]})"},
      {"exhibitions with an empty connection", [](OrvaleClient& c) { c.exhibitions(""); }, "GET",
       workspaceURL("/api/publish/exhibitions?connection_id="), std::nullopt, R"({"exhibitions":[]})"},
  };
}

// The shared helper runs every case against its own recorded request.
TEST(WorkspaceRequests, EveryOperationSendsItsShape) { tests::expectRequestShapes(workspaceShapeCases()); }

// An empty id, "." or ".." in a path segment is refused with InvalidRequestError before any token
// is asked for. Resolving a path removes "." and ".." segments, as the URL tests show, so such an
// id would name another resource.
TEST(WorkspaceRequests, UnusableIdentifiersAreRefusedBeforeTheToken) {
  const std::vector<std::pair<std::string, std::function<void(OrvaleClient&)>>> calls = {
      {"update with an empty id", [](OrvaleClient& c) { c.updateVocabulary("", {.name = "N"}); }},
      {"read ..", [](OrvaleClient& c) { c.vocabulary(".."); }},
      {"delete .", [](OrvaleClient& c) { c.deleteVocabulary("."); }},
      {"scope of an empty connection", [](OrvaleClient& c) { c.setProjectScope("", "K1"); }},
      {"collections of ..", [](OrvaleClient& c) { c.projectCollections(".."); }},
      {"copy job .", [](OrvaleClient& c) { c.itemCopy("."); }},
  };
  for (const auto& [name, call] : calls) {
    SCOPED_TRACE(name);
    tests::expectRefusedBeforeToken<InvalidRequestError>(call);
  }
}

TEST(WorkspaceRequests, RepliesDecodeAndEnvelopesAreRequired) {
  TestClient t;
  // Keys beyond the id and the collection key are accepted and ignored.
  t.transport->reply(200, R"({"id":"c1","name":"P","collection_key":"K1","role":"owner"})");
  auto row = t.client.setProjectScope("c1", "K1");
  EXPECT_EQ(row.collectionKey, "K1");

  // Exhibitions come wrapped in an object, and their order is kept as the service sent it.
  t.transport->reply(200, R"({"exhibitions":[{"id":"e2"},{"id":"e1","status":"published"}]})");
  auto list = t.client.exhibitions();
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].id, "e2") << "the service's order";
  EXPECT_TRUE(list[1].isPublished());

  // A 204 with an empty body is a successful delete; no reply is decoded.
  t.transport->reply(204, "");
  EXPECT_NO_THROW(t.client.deleteVocabulary("v1"));

  // A bare array, a missing or null list, and an entry without an id all fail as decoding errors.
  for (const std::string reply : {"[]", "{}", R"({"exhibitions":null})", R"({"exhibitions":[{"title":"no id"}]})"}) {
    SCOPED_TRACE(reply);
    t.transport->reply(200, reply);
    try {
      t.client.exhibitions();
      ADD_FAILURE() << "expected a decoding error";
    } catch (const OrvaleAPIError& e) {
      EXPECT_EQ(e.kind(), OrvaleAPIError::Case::decoding);
    }
  }
  // Collections must be a bare array, unlike exhibitions. A null error fails the copy job even on
  // a successful reply.
  tests::expectDecodingFailures({
      {R"({"collections":[]})", [](OrvaleClient& c) { c.projectCollections("c1"); }},
      // "error" is required even on success.
      {R"({"id":"j1","status":"done","destination_id":"d","copied":0,"already_there":0,)"
       R"("failed":{},"files_total":0,"files_done":0,"error":null})",
       [](OrvaleClient& c) { c.itemCopy("j1"); }},
  });
}

// With no token, the call fails as notSignedIn before anything reaches the transport.
TEST(WorkspaceRequests, WithoutATokenNothingIsSent) {
  TestClient t;
  t.token = std::nullopt;
  try {
    t.client.copyItems({"K"}, "s", "d");
    FAIL() << "expected notSignedIn";
  } catch (const OrvaleAPIError& e) {
    EXPECT_EQ(e.kind(), OrvaleAPIError::Case::notSignedIn);
  }
  EXPECT_EQ(t.transport->requestCount(), 0u);
}

}  // namespace
}  // namespace orvale::api
