// What the perspective endpoints put on the wire.

#include <gtest/gtest.h>

#include <functional>
#include <limits>

#include "orvale/api/client.hpp"
#include "orvale/testing/test_client.hpp"
#include "request_shape.hpp"

namespace orvale::api {
namespace {

using testkit::TestClient;

std::string perspectiveURL(const std::string& pathAndQuery) {
  return "https://orvale.test/api/perspectives" + pathAndQuery;
}

// The smallest reply bodies each kind of call is given: a perspective, a level, a node, and a
// detail. The cases use these only as replies, so their values need not match anything sent.
const std::string kPerspectiveReply =
    R"({"id":"p1","name":"N","description":"","kind":"custom","is_builtin":false,"sequence_index":0,"connection_id":""})";
const std::string kPerspectiveLevelReply = R"({"id":"l1","name":"Box","depth":1,"fields":[]})";
const std::string kPerspectiveNodeReply =
    R"({"id":"n1","label":"L","level_id":"l1","level_name":"Box","depth":0,"sequence_index":0,"values":{},)"
    R"("target":{},"children":[]})";
// Built by concatenation, so the detail's "perspective" member is always the same text as
// kPerspectiveReply, here with empty levels and nodes and zero counts.
const std::string kPerspectiveDetailReply =
    R"({"perspective":)" + kPerspectiveReply + R"(,"levels":[],"nodes":[],"counts":{"levels":0,"nodes":0}})";
// The seven target keys, each null and without braces, so a case can wrap them alone as a whole
// body or compare them against a body that also holds other keys.
const std::string kNullTarget =
    R"("item_key":null,"manuscript_id":null,"source_key":null,"canvas_index":null,"canvas_label":null,)"
    R"("region":null,"page_id":null)";

// `{}` would read as "empty the fields" to some and "leave them" to others, so it is no list change.
template <class Update>
concept FieldsFromEmptyBraces = requires {
  Update{.fields = {}};
};
// Fails the build if LevelUpdate ever accepts `.fields = {}`; the case that empties the fields has
// to spell it Fields::replaceWith({}) instead.
static_assert(!FieldsFromEmptyBraces<LevelUpdate>);

// Each row gives a name, the call made on the client, the expected method, URL and body (nullopt
// for no body), and the reply text for that call.
std::vector<tests::RequestShapeCase> perspectiveShapeCases() {
  // The expected create body shows which constructor arguments reach the wire: key, label, type,
  // the two flags, an empty vocabulary and sort order 1. The two nullopt arguments produce no
  // keys.
  const ArrangementField date("date", "", "date", true, false, {}, std::nullopt, 1, std::nullopt);
  using Fields = LevelUpdate::Fields;
  // Ids and query values are percent-encoded ("p/1" becomes "/p%2F1"). An empty connection id
  // still appears as "?connection_id=", while an omitted one adds no query. A perspective delete
  // passes while its reply is "not json".
  return {
      // --- perspectives and levels ---
      {"list", [](OrvaleClient& c) { c.perspectives(); }, "GET", perspectiveURL(""), std::nullopt, "[]"},
      {"list with an empty connection", [](OrvaleClient& c) { c.perspectives(""); }, "GET",
       perspectiveURL("?connection_id="), std::nullopt, "[]"},
      {"create without levels asks for a custom one", [](OrvaleClient& c) { c.createPerspective("Archive", "", {}); },
       "POST", perspectiveURL(""), R"({"name":"Archive","description":"","kind":"custom","levels":[]})",
       kPerspectiveReply},
      {"create sends of each level only its name and fields, the connection in the body",
       [date](OrvaleClient& c) {
         // Of the level {"x", "Box", 3, {date}}, only "Box" and the date field appear in the body;
         // "x" and 3 are not sent. The connection "c1" goes into the body, not the query.
         c.createPerspective("A", "D", {{"x", "Box", 3, {date}}}, "c1");
       },
       "POST", perspectiveURL(""),
       R"({"name":"A","description":"D","kind":"custom","levels":[{"name":"Box","fields":[{"key":"date","label":"",)"
       R"("field_type":"date","is_required":true,"is_inheritable":false,"controlled_vocabulary":[],"sort_order":1}]}],)"
       R"("connection_id":"c1"})",
       kPerspectiveReply},
      {"an update with nothing is a PATCH of {}", [](OrvaleClient& c) { c.updatePerspective("p/1", {}); }, "PATCH",
       perspectiveURL("/p%2F1"), "{}", kPerspectiveReply},
      {"an update with an empty connection", [](OrvaleClient& c) { c.updatePerspective("p1", {.connectionId = ""}); },
       "PATCH", perspectiveURL("/p1"), R"({"connection_id":""})", kPerspectiveReply},
      {"delete puts the connection in the query", [](OrvaleClient& c) { c.deletePerspective("p1", "c1"); }, "DELETE",
       perspectiveURL("/p1?connection_id=c1"), std::nullopt, "not json"},
      {"detail", [](OrvaleClient& c) { c.perspective("p1", ""); }, "GET", perspectiveURL("/p1?connection_id="),
       std::nullopt, kPerspectiveDetailReply},
      {"add a level without fields", [](OrvaleClient& c) { c.addLevel("p1", "Box", {}); }, "POST",
       perspectiveURL("/p1/levels"), R"({"name":"Box","fields":[]})", kPerspectiveLevelReply},
      {"an update leaving the fields as they are", [](OrvaleClient& c) { c.updateLevel("l1", {.name = "B"}); }, "PATCH",
       perspectiveURL("/levels/l1"), R"({"name":"B"})", kPerspectiveLevelReply},
      {"an update emptying the fields",
       [](OrvaleClient& c) { c.updateLevel("l1", {.fields = Fields::replaceWith({})}); }, "PATCH",
       perspectiveURL("/levels/l1"), R"({"fields":[]})", kPerspectiveLevelReply},
      {"delete a level", [](OrvaleClient& c) { c.deleteLevel("l1"); }, "DELETE", perspectiveURL("/levels/l1"),
       std::nullopt, ""},

      // --- placements ---
      {"placements of an empty item key", [](OrvaleClient& c) { c.placements(""); }, "GET",
       perspectiveURL("/placements?item_key="), std::nullopt, R"({"placements":[]})"},
      {"placements with a connection", [](OrvaleClient& c) { c.placements("K/1", ""); }, "GET",
       perspectiveURL("/placements?item_key=K%2F1&connection_id="), std::nullopt, R"({"placements":[]})"},

      // --- nodes ---
      {"a minimal node", [](OrvaleClient& c) { c.createPerspectiveNode("p1", {.label = "L"}); }, "POST",
       perspectiveURL("/p1/nodes"), R"({"label":"L","values":{}})", kPerspectiveNodeReply},
      {"an all-none target is no target",
       [](OrvaleClient& c) { c.createPerspectiveNode("p1", {.label = "L", .target = NodeTargetIn{}}); }, "POST",
       perspectiveURL("/p1/nodes"), R"({"label":"L","values":{}})", kPerspectiveNodeReply},
      {"a target with only a canvas index",
       [](OrvaleClient& c) { c.createPerspectiveNode("p1", {.label = "L", .target = NodeTargetIn{.canvasIndex = 3}}); },
       "POST", perspectiveURL("/p1/nodes"), R"({"label":"L","values":{},"canvas_index":3})", kPerspectiveNodeReply},
      {"a full node in body order",
       [](OrvaleClient& c) {
         // The body puts connection_id first, sorts values by key (b then a becomes a then b),
         // writes 2 as 2.0, and flattens only the target's set members after the values.
         c.createPerspectiveNode("p1", {.label = "L",
                                        .parentId = "n0",
                                        .values = {{"b", JSONValue::null()}, {"a", JSONValue::number(2)}},
                                        .target = NodeTargetIn{.itemKey = "K1", .pageId = "pg"},
                                        .connectionId = ""});
       },
       "POST", perspectiveURL("/p1/nodes"),
       R"({"connection_id":"","label":"L","parent_id":"n0","values":{"a":2.0,"b":null},"item_key":"K1","page_id":"pg"})",
       kPerspectiveNodeReply},
      {"an update with nothing", [](OrvaleClient& c) { c.updatePerspectiveNode("n1", {}); }, "PATCH",
       perspectiveURL("/nodes/n1"), "{}", kPerspectiveNodeReply},
      {"an all-none target clears all seven",
       [](OrvaleClient& c) { c.updatePerspectiveNode("n1", {.target = NodeTargetIn{}}); }, "PATCH",
       perspectiveURL("/nodes/n1"), "{" + kNullTarget + "}", kPerspectiveNodeReply},
      {"only an item key and six nulls",
       [](OrvaleClient& c) { c.updatePerspectiveNode("n1", {.label = "L", .target = NodeTargetIn{.itemKey = "K"}}); },
       "PATCH", perspectiveURL("/nodes/n1"),
       R"({"label":"L","item_key":"K","manuscript_id":null,"source_key":null,"canvas_index":null,"canvas_label":null,)"
       R"("region":null,"page_id":null})",
       kPerspectiveNodeReply},
      {"a move with nothing", [](OrvaleClient& c) { c.movePerspectiveNode("n1", {}); }, "POST",
       perspectiveURL("/nodes/n1/move"), "{}", kPerspectiveNodeReply},
      {"a move to index 0",
       [](OrvaleClient& c) { c.movePerspectiveNode("n1", {.sequenceIndex = 0, .connectionId = "c"}); }, "POST",
       perspectiveURL("/nodes/n1/move"), R"({"connection_id":"c","sequence_index":0})", kPerspectiveNodeReply},
      {"delete a node", [](OrvaleClient& c) { c.deletePerspectiveNode("n1", "c1"); }, "DELETE",
       perspectiveURL("/nodes/n1?connection_id=c1"), std::nullopt, R"({"label":"L","nodes":2})"},
  };
}

// Runs the whole table through the shared request-shape helper.
TEST(PerspectiveRequests, EveryOperationSendsItsShape) { tests::expectRequestShapes(perspectiveShapeCases()); }

// Each call must be refused before a token is asked for. Empty ids and the path segments "." and
// ".." give InvalidRequestError, while a NaN value and ill-formed UTF-8 give EncodingError.
TEST(PerspectiveRequests, NothingIsSentForUnusableIdsOrValues) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    std::string name;
    std::function<void(OrvaleClient&)> call;
    // Picks which of the two error types the case expects.
    bool encoding;
  };
  const std::vector<Case> cases = {
      {"update a node with an empty id", [](OrvaleClient& c) { c.updatePerspectiveNode("", {.label = "L"}); }, false},
      {"delete a node with an empty id", [](OrvaleClient& c) { c.deletePerspectiveNode(""); }, false},
      {"delete a level ..", [](OrvaleClient& c) { c.deleteLevel(".."); }, false},
      {"read .", [](OrvaleClient& c) { c.perspective("."); }, false},
      {"a value that is not finite",
       [nan](OrvaleClient& c) {
         // NaN has no JSON number form, so the body cannot be encoded.
         c.createPerspectiveNode("p1", {.label = "L", .values = {{"x", JSONValue::number(nan)}}});
       },
       true},
      {"a label that is not UTF-8", [](OrvaleClient& c) { c.createPerspectiveNode("p1", {.label = "\xC3("}); }, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.encoding)
      tests::expectRefusedBeforeToken<EncodingError>(c.call);
    else
      tests::expectRefusedBeforeToken<InvalidRequestError>(c.call);
  }
}

// A placements reply must be an object with a placements array, so "[]", "null", "{}" and a null
// array each fail to decode. A node delete reply without "nodes" fails too.
TEST(PerspectiveRequests, EnvelopesAndDeleteReplies) {
  tests::DecodingFailureCases replies;
  for (const std::string reply : {"[]", "null", "{}", R"({"placements":null})"})
    replies.emplace_back(reply, [](OrvaleClient& c) { c.placements("K"); });
  // "nodes" is required.
  replies.emplace_back(R"({"label":"L"})", [](OrvaleClient& c) { c.deletePerspectiveNode("n1"); });
  tests::expectDecodingFailures(replies);

  TestClient t;
  // Queues a 404 with a detail body for the next request.
  t.transport->reply(404, R"({"detail":"gone"})");
  try {
    t.client.deletePerspective("p1");
    // Reached only if deletePerspective returned instead of throwing.
    FAIL() << "expected http";
  } catch (const OrvaleAPIError& e) {
    // A 404 must surface as the http kind carrying its status, not as a decoding failure.
    EXPECT_EQ(e.kind(), OrvaleAPIError::Case::http);
    EXPECT_EQ(e.status(), 404);
  }
}

}  // namespace
}  // namespace orvale::api
