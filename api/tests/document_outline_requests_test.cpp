// What the outline calls (nodes, pinned sources, notes) put on the wire, how a refused body save
// comes back, and how the grouped listings are flattened.

#include <gtest/gtest.h>

#include <functional>

#include "orvale/api/client.hpp"
#include "request_shape.hpp"

namespace orvale::api {
namespace {

using tests::RequestShapeCase;

// Base URL for every expected outline request. The document id is appended as one path segment, so
// "d/1" becomes "d%2F1".
const std::string kOutlineBase = "https://orvale.test/api/documents/";
// A node reply that gives every field these tests use. Calls that return a single node (create,
// for example) are answered with it, so their decoding has a full node to read.
const std::string kOutlineNode =
    R"({"id":"n1","position":0,"depth":0,"path":"1","title":"T","synopsis":"","label":"","status":"todo",)"
    R"("includeInCompile":true,"headingLevel":2,"bodyMarkdown":"","rev":1,"wordCount":0,"targetWords":0})";
// The same node wrapped in a "nodes" list. This answers the calls that hand back the whole
// outline: listing, moving and splitting.
const std::string kOutlineNodes = R"({"nodes":[)" + kOutlineNode + "]}";

// Each case names a call, the method, URL and body it must send (nullopt: no body), and the reply
// it gets. A given connection id goes into the query and, when there is a body, into the body as
// well. An empty one is still sent as "connection_id=", while an omitted one is sent nowhere.
TEST(DocumentOutlineRequests, EveryCallSendsItsShape) {
  // Ids containing "/" or a space are percent-escaped within their own segment. For example, "n 1"
  // is sent as "n%201", so the node id cannot split the path.
  const std::vector<RequestShapeCase> cases = {
      // --- nodes ---
      {"documentNodes", [](OrvaleClient& c) { c.documentNodes("d1", "c1"); }, "GET",
       kOutlineBase + "d1/nodes?connection_id=c1", std::nullopt, kOutlineNodes},
      {"createDocumentNode with the title alone, untrimmed", [](OrvaleClient& c) { c.createDocumentNode("d1", " T "); },
       "POST", kOutlineBase + "d1/nodes", R"({"title":" T "})", kOutlineNode},
      {"createDocumentNode with every placement and an empty connection",
       [](OrvaleClient& c) { c.createDocumentNode("d1", "", {.parentId = "p", .afterId = "a", .beforeId = "b"}, ""); },
       "POST", kOutlineBase + "d1/nodes?connection_id=",
       R"({"title":"","parent_id":"p","after_id":"a","before_id":"b","connection_id":""})", kOutlineNode},
      {"saveDocumentNodeBody puts each id in one segment",
       [](OrvaleClient& c) { c.saveDocumentNodeBody("d/1", "n 1", "# B\n", 7, "c1"); }, "PUT",
       kOutlineBase + "d%2F1/nodes/n%201?connection_id=c1", R"({"body_markdown":"# B\n","rev":7,"connection_id":"c1"})",
       R"({"rev":8,"wordCount":2})"},
      {"patchDocumentNode with nothing sends the empty object",
       [](OrvaleClient& c) { c.patchDocumentNode("d1", "n1", {}); }, "PATCH", kOutlineBase + "d1/nodes/n1", "{}", "{}"},
      {"patchDocumentNode sends false, 0 and empty text when given",
       [](OrvaleClient& c) {
         // Each field that is given is sent in snake_case even when it is false, 0 or empty, and
         // fields left unset are left out. That is why the empty patch two cases up sends exactly
         // "{}".
         c.patchDocumentNode("d1", "n1",
                             {.title = "",
                              .synopsis = "S",
                              .label = "L",
                              .status = "done",
                              .headingLevel = 0,
                              .includeInCompile = false,
                              .targetWords = 0},
                             "");
       },
       "PATCH", kOutlineBase + "d1/nodes/n1?connection_id=",
       R"({"title":"","synopsis":"S","label":"L","status":"done","heading_level":0,"include_in_compile":false,)"
       R"("target_words":0,"connection_id":""})",
       "null"},
      {"moveDocumentNode to the top level sends an explicit null parent",
       [](OrvaleClient& c) { c.moveDocumentNode("d1", "n1", std::nullopt, 0); }, "POST",
       kOutlineBase + "d1/nodes/n1/move", R"({"parent_id":null,"position":0})", kOutlineNodes},
      {"moveDocumentNode under a parent", [](OrvaleClient& c) { c.moveDocumentNode("d1", "n1", "p1", 3, "c1"); },
       "POST", kOutlineBase + "d1/nodes/n1/move?connection_id=c1",
       R"({"parent_id":"p1","position":3,"connection_id":"c1"})", kOutlineNodes},
      {"splitDocumentNode", [](OrvaleClient& c) { c.splitDocumentNode("d1", "n1", 2, "c1"); }, "POST",
       kOutlineBase + "d1/nodes/n1/split?connection_id=c1", R"({"level":2,"connection_id":"c1"})", kOutlineNodes},
      {"deleteDocumentNode sends no body", [](OrvaleClient& c) { c.deleteDocumentNode("d1", "n1", "c1"); }, "DELETE",
       kOutlineBase + "d1/nodes/n1?connection_id=c1", std::nullopt, "{}"},

      // --- pinned sources ---
      {"documentSources of a node", [](OrvaleClient& c) { c.documentSources("d1", "n1", "c1"); }, "GET",
       kOutlineBase + "d1/nodes/n1/sources?connection_id=c1", std::nullopt, R"({"sources":[]})"},
      {"documentSources of the whole document", [](OrvaleClient& c) { c.documentSources("d1"); }, "GET",
       kOutlineBase + "d1/sources", std::nullopt, R"({"sources":{}})"},
      {"pinDocumentSources with no keys sends an empty list",
       [](OrvaleClient& c) { c.pinDocumentSources("d1", "n1", {}); }, "POST", kOutlineBase + "d1/nodes/n1/sources/bulk",
       R"({"item_keys":[]})", "{}"},
      {"pinDocumentSources keeps the keys' order",
       [](OrvaleClient& c) {
         // The keys go out in the order given: K2 before K1, with no sorting.
         c.pinDocumentSources("d1", "n1", {"K2", "K1"}, "c1");
       },
       "POST", kOutlineBase + "d1/nodes/n1/sources/bulk?connection_id=c1",
       R"({"item_keys":["K2","K1"],"connection_id":"c1"})", "{}"},
      {"pinDocumentSource sends all seven keys, empty ones too",
       [](OrvaleClient& c) { c.pinDocumentSource("d1", "n1", "", "", "", "", "", "", ""); }, "POST",
       kOutlineBase + "d1/nodes/n1/sources",
       R"({"item_key":"","attachment_key":"","locator":"","quote":"","role":"","note":"","note_id":""})", "{}"},
      {"updateDocumentSource sends the five details, never the item or the note id",
       [](OrvaleClient& c) { c.updateDocumentSource("d1", "n1", "s/1", "A", "p. 3", "q", "r", "n", "c1"); }, "PATCH",
       kOutlineBase + "d1/nodes/n1/sources/s%2F1?connection_id=c1",
       R"({"attachment_key":"A","locator":"p. 3","quote":"q","role":"r","note":"n","connection_id":"c1"})", "{}"},
      {"unpinDocumentSource sends no body", [](OrvaleClient& c) { c.unpinDocumentSource("d1", "n1", "s1"); }, "DELETE",
       kOutlineBase + "d1/nodes/n1/sources/s1", std::nullopt, "{}"},

      // --- notes ---
      {"documentNotes with an empty connection", [](OrvaleClient& c) { c.documentNotes("d1", ""); }, "GET",
       kOutlineBase + "d1/notes?connection_id=", std::nullopt, R"({"notes":{}})"},
      {"createDocumentNote without a connection sends the text alone",
       [](OrvaleClient& c) { c.createDocumentNote("d1", "n1", ""); }, "POST", kOutlineBase + "d1/nodes/n1/notes",
       R"({"text":""})", "{}"},
      {"createDocumentNote with a connection in query and body",
       [](OrvaleClient& c) { c.createDocumentNote("d1", "n1", "x", "c1"); }, "POST",
       kOutlineBase + "d1/nodes/n1/notes?connection_id=c1", R"({"text":"x","connection_id":"c1"})", "{}"},
      {"updateDocumentNote goes through the document, text untrimmed",
       [](OrvaleClient& c) { c.updateDocumentNote("d1", "t1", " x \n", "c1"); }, "PATCH",
       kOutlineBase + "d1/notes/t1?connection_id=c1", R"({"text":" x \n","connection_id":"c1"})", "{}"},
      {"deleteDocumentNote sends no body", [](OrvaleClient& c) { c.deleteDocumentNote("d1", "t1", "c1"); }, "DELETE",
       kOutlineBase + "d1/notes/t1?connection_id=c1", std::nullopt, "{}"},
  };
  // The same case list is run a second time with no token, to check that no call sends anything
  // then.
  tests::expectRequestShapes(cases);
  tests::expectNothingSentWithoutAToken(cases);
}

// The ids tried are the empty segment and the two dot segments, which URL path resolution treats
// as the current and parent directory. Each must be rejected with InvalidRequestError before the
// token is requested.
TEST(DocumentOutlineRequests, UnusableIdsAreRefusedBeforeTheTokenIsAsked) {
  const std::vector<std::pair<std::string, std::function<void(OrvaleClient&, const std::string&)>>> calls = {
      {"documentNodes (document id)", [](OrvaleClient& c, const std::string& id) { c.documentNodes(id); }},
      {"saveDocumentNodeBody (node id)",
       [](OrvaleClient& c, const std::string& id) { c.saveDocumentNodeBody("d1", id, "B", 1); }},
      {"deleteDocumentNode (node id)", [](OrvaleClient& c, const std::string& id) { c.deleteDocumentNode("d1", id); }},
      // A node id, even empty, chooses the node route: never the document-wide listing.
      {"documentSources (node id)", [](OrvaleClient& c, const std::string& id) { c.documentSources("d1", id); }},
      {"updateDocumentSource (source id)",
       [](OrvaleClient& c, const std::string& id) { c.updateDocumentSource("d1", "n1", id, "", "", "", "", ""); }},
      {"unpinDocumentSource (source id)",
       [](OrvaleClient& c, const std::string& id) { c.unpinDocumentSource("d1", "n1", id); }},
      {"createDocumentNote (node id)",
       [](OrvaleClient& c, const std::string& id) { c.createDocumentNote("d1", id, "x"); }},
      {"deleteDocumentNote (note id)", [](OrvaleClient& c, const std::string& id) { c.deleteDocumentNote("d1", id); }},
  };
  // Every call is paired with every bad id, so each call gets three checks.
  for (const auto& [name, call] : calls) {
    // Each literal is copied into a std::string, so the lambdas below capture a real string and
    // the trace text can be built with +.
    for (const std::string id : {"", ".", ".."}) {
      SCOPED_TRACE(name + " with \"" + id + "\"");
      // The lambda forwards the current bad id to the call under test, which puts it in the
      // position named in the case's label.
      tests::expectRefusedBeforeToken<InvalidRequestError>([&](OrvaleClient& c) { call(c, id); });
    }
  }
  // "\xC3" is a UTF-8 lead byte with no continuation byte. The body is therefore not valid UTF-8
  // and must fail with EncodingError, again before any token is requested.
  SCOPED_TRACE("a body that is not UTF-8");
  tests::expectRefusedBeforeToken<EncodingError>(
      [](OrvaleClient& c) { c.saveDocumentNodeBody("d1", "n1", "\xC3", 1); });
}

// The calls that return nothing still read their reply as one JSON document of any shape.
TEST(DocumentOutlineRequests, CallsReturningNothingNeedAJSONReply) {
  // These calls hand nothing back, yet each still decodes its reply.
  const std::vector<std::pair<std::string, std::function<void(OrvaleClient&)>>> calls = {
      {"patchDocumentNode", [](OrvaleClient& c) { c.patchDocumentNode("d1", "n1", {}); }},
      {"deleteDocumentNode", [](OrvaleClient& c) { c.deleteDocumentNode("d1", "n1"); }},
      {"pinDocumentSources", [](OrvaleClient& c) { c.pinDocumentSources("d1", "n1", {"K"}); }},
      {"pinDocumentSource", [](OrvaleClient& c) { c.pinDocumentSource("d1", "n1", "K", "", "", "", "", "", ""); }},
      {"updateDocumentSource", [](OrvaleClient& c) { c.updateDocumentSource("d1", "n1", "s1", "", "", "", "", ""); }},
      {"unpinDocumentSource", [](OrvaleClient& c) { c.unpinDocumentSource("d1", "n1", "s1"); }},
      {"createDocumentNote", [](OrvaleClient& c) { c.createDocumentNote("d1", "n1", "x"); }},
      {"updateDocumentNote", [](OrvaleClient& c) { c.updateDocumentNote("d1", "t1", "x"); }},
      {"deleteDocumentNote", [](OrvaleClient& c) { c.deleteDocumentNote("d1", "t1"); }},
  };
  for (const auto& [name, call] : calls) {
    // Each row gives the status, the reply body and whether decoding should succeed. Any JSON
    // value is accepted, including null and an array, and a 201 is handled the same as a 200. An
    // empty body fails decoding even with 204, and so does bare text such as "ok".
    for (const auto& [status, body, decodes] : std::vector<std::tuple<int, std::string, bool>>{{200, "{}", true},
                                                                                               {200, "null", true},
                                                                                               {201, "[1]", true},
                                                                                               {200, "", false},
                                                                                               {204, "", false},
                                                                                               {200, "ok", false}}) {
      SCOPED_TRACE(name + " answered " + std::to_string(status) + " \"" + body + "\"");
      // A fresh client per row keeps one row's queued reply out of the next row.
      testkit::TestClient t;
      t.transport->reply(status, body);
      if (decodes) {
        EXPECT_NO_THROW(call(t.client));
        continue;
      }
      // The remaining rows must throw; if the call returns normally, the row is recorded as a
      // failure.
      try {
        call(t.client);
        ADD_FAILURE() << "expected decoding";
      } catch (const OrvaleAPIError& e) {
        // Only the decoding case is accepted here, not a transport or http error.
        EXPECT_EQ(e.kind(), OrvaleAPIError::Case::decoding);
      }
    }
  }
}

// --- a body save refused with 409 ---

struct OutlineSaveCase {
  // Label shown in the trace for this row.
  std::string name;
  // Status the canned reply is sent with.
  int status;
  // Raw reply text. For http errors it must come back unchanged inside the error.
  std::string reply;
  std::optional<NodeSaveOutcome> outcome;  // none: the call throws `error`
  // Only checked when outcome is empty. It defaults to http, so most failing rows need not spell
  // it out.
  OrvaleAPIError::Case error = OrvaleAPIError::Case::http;
};

// A 409 becomes a conflict result only when "detail" is an object holding a string "detail", an
// integral "serverRev" and a string "serverBody". Every other 409 is thrown as the plain http
// error, with the reply kept as sent. The other statuses never become results: 401 maps to
// unauthorized, and 429 maps to rateLimited even when it carries a well-formed conflict body.
TEST(DocumentOutlineRequests, ABodySaveTurnsOnlyAWellFormedConflictIntoAResult) {
  // The conflict is nested one level deep: the outer "detail" holds an object whose own "detail"
  // is the message.
  const std::string conflict = R"({"detail":{"detail":"Changed elsewhere","serverRev":8,"serverBody":"Theirs"}})";
  const std::vector<OutlineSaveCase> cases = {
      {"saved", 200, R"({"rev":9,"wordCount":3})", NodeSaveOutcome::saved(9, 3)},
      {"saved with integral numbers written as reals", 200, R"({"rev":9.0,"wordCount":3,"extra":1})",
       NodeSaveOutcome::saved(9, 3)},
      {"a conflict", 409, conflict, NodeSaveOutcome::conflict("Changed elsewhere", 8, "Theirs")},
      {"a conflict with an empty server body", 409, R"({"detail":{"detail":"","serverRev":0,"serverBody":""}})",
       NodeSaveOutcome::conflict("", 0, "")},
      {"a 409 whose detail is a string", 409, R"({"detail":"Conflict"})", std::nullopt},
      {"a 409 whose detail lacks serverBody", 409, R"({"detail":{"detail":"m","serverRev":8}})", std::nullopt},
      {"a 409 whose serverRev is text", 409, R"({"detail":{"detail":"m","serverRev":"8","serverBody":"b"}})",
       std::nullopt},
      {"a 409 whose serverRev is fractional", 409, R"({"detail":{"detail":"m","serverRev":8.5,"serverBody":"b"}})",
       std::nullopt},
      {"a 409 that is not JSON", 409, "Conflict", std::nullopt},
      {"a 409 with no body", 409, "", std::nullopt},
      {"412 passes unchanged", 412, conflict, std::nullopt},
      {"400 passes unchanged", 400, R"({"detail":"bad"})", std::nullopt},
      {"404 passes unchanged", 404, R"({"detail":"No such node."})", std::nullopt},
      {"401 is unauthorized", 401, "", std::nullopt, OrvaleAPIError::Case::unauthorized},
      {"429 is rate limited", 429, conflict, std::nullopt, OrvaleAPIError::Case::rateLimited},
      {"a saved reply without wordCount fails decoding", 200, R"({"rev":9})", std::nullopt,
       OrvaleAPIError::Case::decoding},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testkit::TestClient t;
    t.transport->reply(c.status, c.reply);
    try {
      // Each row saves the same body at rev 7, so the canned reply alone decides the outcome.
      auto outcome = t.client.saveDocumentNodeBody("d1", "n1", "Mine", 7);
      // Reaching this line means the call returned, which is only right for rows that expect a
      // result.
      ASSERT_TRUE(c.outcome) << "expected a failure";
      EXPECT_EQ(outcome, *c.outcome);
    } catch (const OrvaleAPIError& e) {
      // Reaching here means the call threw, so the row must not expect a result. The error's own
      // description is printed if it does.
      ASSERT_FALSE(c.outcome) << "unexpected " << e.debugDescription();
      EXPECT_EQ(e.kind(), c.error);
      // The service's message stays with the error it came with.
      if (c.error == OrvaleAPIError::Case::http) {
        // Equality with a freshly built http error checks both the status and that the reply text
        // passes through untouched.
        EXPECT_EQ(e, OrvaleAPIError::http(c.status, c.reply));
      }
    }
  }
}

// --- the document-wide listings: groups in the composed order of their keys ---

struct OutlineGroup {
  // Group key as it appears in the reply, possibly in decomposed Unicode form.
  std::string key;
  std::vector<std::pair<std::string, std::int64_t>> entries;  // id and position, in reply order
};

// One flattening scenario: groups as the service sends them, and the ids both listings must
// return.
struct OutlineFlatteningCase {
  std::string name;
  std::vector<OutlineGroup> groups;  // in reply order
  std::vector<std::string> ids;      // the flattened ids
};

// Builds one pinned-source entry in which only id and position vary. Every other field is present
// so that the entry decodes.
std::string outlinePinJSON(const std::string& id, std::int64_t position) {
  return R"({"id":")" + id +
         R"(","nodeId":"n","itemKey":"K","title":"","creators":"","year":"","attachmentKey":"",)"
         R"("locator":"","quote":"","role":"","note":"","noteId":"","position":)" +
         std::to_string(position) + "}";
}

// Builds one note entry in the same way, varying only id and position.
std::string outlineNoteJSON(const std::string& id, std::int64_t position) {
  return R"({"id":")" + id + R"(","nodeId":"n","text":"","position":)" + std::to_string(position) + "}";
}

// {"<member>":{"<key>":[entries…],…}} with the groups in the given order.
std::string outlineGroupedReply(const std::string& member, const std::vector<OutlineGroup>& groups,
                                std::string (*entry)(const std::string&, std::int64_t)) {
  // Groups are written in vector order, so each test controls the key order the client sees.
  std::string text = "{\"" + member + "\":{";
  for (std::size_t g = 0; g < groups.size(); ++g) {
    // A comma goes before every group but the first. For example, groups b and a give
    // {"sources":{"b":[…],"a":[…]}}.
    text += (g ? ",\"" : "\"") + groups[g].key + "\":[";
    for (std::size_t e = 0; e < groups[g].entries.size(); ++e)
      text += (e ? "," : "") + entry(groups[g].entries[e].first, groups[g].entries[e].second);
    text += "]";
  }
  return text + "}}";
}

// Collects ids in the order the client returned its entries. This lets one comparison check both
// the group order and the order within each group.
template <class Entry>
std::vector<std::string> outlineIds(const std::vector<Entry>& entries) {
  std::vector<std::string> ids;
  for (const auto& e : entries) ids.push_back(e.id);
  return ids;
}

// Groups are ordered by their keys after composition, compared character by character: digits
// before capitals before small letters, and "k10" before "k2". Entries keep their reply order
// within each group, whatever their positions. Sources and notes follow the same rule.
TEST(DocumentOutlineRequests, GroupedListingsFollowTheComposedOrderOfTheirKeys) {
  const std::vector<OutlineFlatteningCase> cases = {
      {"b, a, Z come back as Z, a, b, each group in reply order",
       {{"b", {{"b1", 0}}}, {"a", {{"a2", 1}, {"a1", 0}}}, {"Z", {{"Z1", 0}}}},
       {"Z1", "a2", "a1", "b1"}},
      {"k10 sorts before k2 character by character",
       {{"k2", {{"x", 0}, {"y", 1}}}, {"k10", {{"z", 0}}}},
       {"z", "x", "y"}},
      {"digits before capitals before small letters",
       {{"a", {{"3", 0}}}, {"A", {{"2", 0}}}, {"1", {{"1", 0}}}},
       {"1", "2", "3"}},
      // "e" + U+0301 composes to U+00E9: after "f" and after the precomposed U+00E8, though its
      // bytes come first.
      {"a decomposed key sorts by its composed form",
       {{"e\u0301", {{"acute", 0}}}, {"\u00e8", {{"grave", 0}}}, {"f", {{"f", 0}}}},
       {"f", "grave", "acute"}},
      {"empty groups add nothing", {{"b", {}}, {"a", {{"a1", 0}}}, {"c", {}}}, {"a1"}},
      {"only empty groups", {{"b", {}}, {"a", {}}}, {}},
      {"no groups", {}, {}},
      {"positions do not re-sort a group", {{"g", {{"five", 5}, {"one", 1}}}}, {"five", "one"}},
      {"nothing is merged or de-duplicated", {{"b", {{"same", 0}}}, {"a", {{"same", 0}}}}, {"same", "same"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testkit::TestClient t;
    // Replies are handed out in queue order, so the sources reply must be queued first to match
    // the first call below.
    t.transport->reply(200, outlineGroupedReply("sources", c.groups, outlinePinJSON));
    t.transport->reply(200, outlineGroupedReply("notes", c.groups, outlineNoteJSON));
    // The document-wide form takes no node id; that absence is what selects the grouped reply.
    EXPECT_EQ(outlineIds(t.client.documentSources("d1")), c.ids);
    EXPECT_EQ(outlineIds(t.client.documentNotes("d1")), c.ids);
  }
}

TEST(DocumentOutlineRequests, ListingsFailWholeOnOneMalformedEntry) {
  const std::string pin = outlinePinJSON("s1", 0);
  // A second entry that differs from a valid one only by a missing noteId.
  std::string withoutNoteId = outlinePinJSON("s2", 1);
  // Removes the 12 characters of ,"noteId":"" so that this one field is absent.
  withoutNoteId.erase(withoutNoteId.find(R"(,"noteId":"")"), 12);
  // Each reply must fail decoding. The document-wide listing needs an object of lists and the node
  // listing needs a list. One bad group, one entry missing a field, a null, a wrong member name or
  // a position written as text fails the whole listing, not just that entry.
  const tests::DecodingFailureCases cases = {
      {R"({"sources":[]})", [](OrvaleClient& c) { c.documentSources("d1"); }},
      {R"({"sources":{"a":[)" + pin + R"(],"b":{}}})", [](OrvaleClient& c) { c.documentSources("d1"); }},
      {R"({"sources":{"a":[)" + pin + "," + withoutNoteId + "]}}", [](OrvaleClient& c) { c.documentSources("d1"); }},
      {R"({"sources":[)" + withoutNoteId + "]}", [](OrvaleClient& c) { c.documentSources("d1", "n1"); }},
      {R"({"sources":null})", [](OrvaleClient& c) { c.documentSources("d1"); }},
      {R"({"sources":{}})", [](OrvaleClient& c) { c.documentSources("d1", "n1"); }},
      {R"({"notes":[]})", [](OrvaleClient& c) { c.documentNotes("d1"); }},
      {R"({"groups":{}})", [](OrvaleClient& c) { c.documentNotes("d1"); }},
      {R"({"notes":{"a":[{"id":"t","nodeId":"n","text":"x","position":"1"}]}})",
       [](OrvaleClient& c) { c.documentNotes("d1"); }},
  };
  // Each case pairs a reply text with the call that reads it.
  tests::expectDecodingFailures(cases);
}

}  // namespace
}  // namespace orvale::api
