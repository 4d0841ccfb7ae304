// What the facsimile, surrogate and exchanged-text endpoints put on the wire: methods, paths,
// query orders, exact bodies and time-outs, and what they refuse before anything is sent.

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

#include "orvale/api/client.hpp"
#include "orvale/testing/test_client.hpp"
#include "request_shape.hpp"

namespace orvale::api {
namespace {

// Every expected URL below starts with this base.
const std::string kManuscriptBase = "https://orvale.test";
// These are the smallest replies that decode for each result type, so a shape case fails only on
// what was sent.
const std::string kStateReply = R"({"linked":true})";
const std::string kLeavesReply =
    R"({"sourceKey":"S","canvases":[],"totalCanvases":0,"returned":0,"offset":0,"hasMore":false})";
const std::string kSurrogatesReply = R"({"resource":{"key":"R1","item_key":"K1"}})";
const std::string kSetReply = R"({"id":"set1"})";
const std::string kRetirementReply = R"({"retired":"s1","trashed":[]})";
const std::string kTextReply = R"({"id":"T1"})";

// In the expected import body this bundle's keys come out as "final" before "tei", not in the
// order built here.
JSONValue manuscriptBundle() {
  return JSONValue::object({{"tei", JSONValue::string("<TEI/>")}, {"final", JSONValue::boolean(true)}});
}

// One case per operation and the variants worth telling apart.
std::vector<tests::RequestShapeCase> manuscriptShapeCases() {
  // All three fields are set, false included, so the expected body shows that false is sent rather
  // than dropped.
  SurrogateSetFields titled;
  titled.title = "Scans";
  titled.relationToId = "set0";
  titled.isReadingSet = false;
  // A cleared part and an empty region together show that null and "" stay distinct on the wire.
  SurrogateChanges clearPart;
  clearPart.depictsPartId = FieldUpdate<std::string>::cleared();
  clearPart.region = "";
  // 2^53+1 (9007199254740993) is the smallest positive integer a double cannot hold. Passing it
  // through a double would give 9007199254740992, so the bodies that use it catch any such
  // rounding.
  const std::int64_t big = (std::int64_t{1} << 53) + 1;  // a double would round it to 2^53

  // Each case lists a name, the call, the method, the full URL, the body (nullopt for none) and
  // the reply to return. Where a final number is given it is the expected time-out in seconds. A
  // nullopt argument leaves its parameter out, while an empty string is still sent as "name=".
  // Spaces become %20, and a slash inside an id becomes %2F. Sets send trash_files, but a single
  // surrogate sends trash_file.
  return {
      // Facsimiles and leaves.
      {"leafImage: all five items, an empty size included, then the connection",
       [](OrvaleClient& c) { c.leafImage("K1", "S 1", -3, "", "full", "c1"); }, "GET",
       kManuscriptBase + "/api/library/manuscripts/leaf?item_key=K1&source_key=S%201&canvas=-3&size=&region=full"
                         "&connection_id=c1",
       std::nullopt, "jpeg", 0, 180},
      {"facsimileState: nothing given sends no query at all",
       [](OrvaleClient& c) { c.facsimileState(std::nullopt, "", std::nullopt); }, "GET",
       kManuscriptBase + "/api/library/manuscripts/facsimile", std::nullopt, kStateReply},
      {"facsimileState: non-empty items in order, then an empty connection",
       [](OrvaleClient& c) { c.facsimileState("", "Bodleian", "MS 1", ""); }, "GET",
       kManuscriptBase + "/api/library/manuscripts/facsimile?repository=Bodleian&shelfmark=MS%201&connection_id=",
       std::nullopt, kStateReply},
      {"facsimileSources: the state of the item alone", [](OrvaleClient& c) { c.facsimileSources("K1", "c1"); }, "GET",
       kManuscriptBase + "/api/library/manuscripts/facsimile?item_key=K1&connection_id=c1", std::nullopt, kStateReply},
      {"linkFacsimile: url and item key, the connection only in the body",
       [](OrvaleClient& c) { c.linkFacsimile("https://iiif.example/m.json", "K1", "c1"); }, "POST",
       kManuscriptBase + "/api/library/manuscripts/facsimile",
       R"({"url":"https://iiif.example/m.json","item_key":"K1","connection_id":"c1"})", kStateReply, 0, 180},
      {"unlinkFacsimile: item_key even when empty", [](OrvaleClient& c) { c.unlinkFacsimile(""); }, "DELETE",
       kManuscriptBase + "/api/library/manuscripts/facsimile?item_key=", std::nullopt, "{}"},
      {"manuscriptLeaves: q after limit, before the connection",
       [](OrvaleClient& c) { c.manuscriptLeaves("K1", "S", 20, 10, "f. 3", "c1"); }, "GET",
       kManuscriptBase + "/api/library/manuscripts/leaves?item_key=K1&source_key=S&offset=20&limit=10&q=f.%203"
                         "&connection_id=c1",
       std::nullopt, kLeavesReply},
      // Surrogates.
      {"resourceSurrogates: connection first, then every given filter, empty ones included",
       [](OrvaleClient& c) { c.resourceSurrogates("R/1", "", "study", "", "c1"); }, "GET",
       kManuscriptBase + "/api/resources/R%2F1/surrogates?connection_id=c1&role=&purpose=study&part_id=", std::nullopt,
       kSurrogatesReply},
      {"createSurrogateSet: nothing set and no connection is an empty object",
       [](OrvaleClient& c) { c.createSurrogateSet("R1", {}); }, "POST", kManuscriptBase + "/api/resources/R1/sets",
       "{}", kSetReply},
      {"createSurrogateSet: nothing set with a connection is an object holding only the connection",
       [](OrvaleClient& c) { c.createSurrogateSet("R1", {}, "c1"); }, "POST",
       kManuscriptBase + "/api/resources/R1/sets", R"({"connection_id":"c1"})", kSetReply},
      {"updateSurrogateSet: the fields in order, false sent, the connection last",
       [titled](OrvaleClient& c) { c.updateSurrogateSet("set1", titled, "c1"); }, "PATCH",
       kManuscriptBase + "/api/surrogate-sets/set1",
       R"({"title":"Scans","relation_to_id":"set0","is_reading_set":false,"connection_id":"c1"})", kSetReply},
      {"retireSurrogateSet: connection first, trash_files false spelled out",
       [](OrvaleClient& c) { c.retireSurrogateSet("set1", false, "c1"); }, "DELETE",
       kManuscriptBase + "/api/surrogate-sets/set1?connection_id=c1&trash_files=false", std::nullopt, kRetirementReply},
      {"updateSurrogate: a cleared part is null, any reply body accepted",
       [clearPart](OrvaleClient& c) { c.updateSurrogate("s1", clearPart, "c1"); }, "PATCH",
       kManuscriptBase + "/api/surrogates/s1", R"({"depicts_part_id":null,"region":"","connection_id":"c1"})",
       "not json"},
      {"retireSurrogate: the singular trash_file", [](OrvaleClient& c) { c.retireSurrogate("s1", true); }, "DELETE",
       kManuscriptBase + "/api/surrogates/s1?trash_file=true", std::nullopt, kRetirementReply},
      {"addResourceParts: an empty list of labels is still sent",
       [](OrvaleClient& c) { c.addResourceParts("R1", {}, "leaf"); }, "POST",
       kManuscriptBase + "/api/resources/R1/parts", R"({"labels":[],"kind":"leaf"})", R"({"parts":[]})"},
      {"surrogateBytes: no query of its own, 120 s", [](OrvaleClient& c) { c.surrogateBytes("/media/s/1.jpg"); }, "GET",
       kManuscriptBase + "/media/s/1.jpg", std::nullopt, "bytes", 0, 120},
      // Exchanged texts.
      {"exchangedTexts: item_key even when empty, the connection last",
       [](OrvaleClient& c) { c.exchangedTexts("", "c1"); }, "GET",
       kManuscriptBase + "/api/library/texts?item_key=&connection_id=c1", std::nullopt, R"({"items":[]})"},
      {"importExchangedText: the connection in the query and the body, 300 s",
       [](OrvaleClient& c) { c.importExchangedText("K1", manuscriptBundle(), "C1"); }, "POST",
       kManuscriptBase + "/api/library/texts/import?connection_id=C1",
       R"({"item_key":"K1","bundle":{"final":true,"tei":"<TEI/>"},"connection_id":"C1"})", kTextReply, 0, 300},
      {"importExchangedText: a null bundle passes through as null",
       [](OrvaleClient& c) { c.importExchangedText("K1", JSONValue::null()); }, "POST",
       kManuscriptBase + "/api/library/texts/import", R"({"item_key":"K1","bundle":null})", kTextReply, 0, 300},
      {"exchangedText: revision 0 between item_key and the connection",
       [](OrvaleClient& c) { c.exchangedText("T 1", "K1", 0, ""); }, "GET",
       kManuscriptBase + "/api/library/texts/T%201?item_key=K1&revision=0&connection_id=", std::nullopt, kTextReply},
      {"reviseExchangedText: the expected revision as an exact integer",
       [big](OrvaleClient& c) { c.reviseExchangedText("T1", "K1", big, "<TEI/>", ""); }, "PUT",
       kManuscriptBase + "/api/library/texts/T1?connection_id=",
       R"({"item_key":"K1","expected_revision":9007199254740993,"tei":"<TEI/>","connection_id":""})", kTextReply, 0,
       300},
      {"exportExchangedText: without a revision", [](OrvaleClient& c) { c.exportExchangedText("T1", "K1"); }, "GET",
       kManuscriptBase + "/api/library/texts/T1/export?item_key=K1", std::nullopt, "<TEI/>"},
      {"linkExchangedTextPage: a negative ordinal keeps its sign",
       [](OrvaleClient& c) { c.linkExchangedTextPage("T1", "K1", -12, "S", 4, "c1"); }, "PUT",
       kManuscriptBase + "/api/library/texts/T1/pages/-12?connection_id=c1",
       R"({"item_key":"K1","source_key":"S","canvas":4,"connection_id":"c1"})", kTextReply},
      {"alignExchangedTextPage: every number exact, 180 s",
       [big](OrvaleClient& c) { c.alignExchangedTextPage("T1", "K1", big, 3, "S", big); }, "POST",
       kManuscriptBase + "/api/library/texts/T1/align",
       R"({"item_key":"K1","revision":9007199254740993,"ordinal":3,"source_key":"S","canvas":9007199254740993})", "{}",
       0, 180},
      {"temporaryPageLink", [](OrvaleClient& c) { c.temporaryPageLink("K1", "S", 0, "c1"); }, "POST",
       kManuscriptBase + "/api/library/texts/page-link?connection_id=c1",
       R"({"item_key":"K1","source_key":"S","canvas":0,"connection_id":"c1"})", R"({"url":"u"})"},
      {"importEstcCollection: 900 s",
       [](OrvaleClient& c) { c.importEstcCollection(JSONValue::array({JSONValue::boolean(true)}), "c1"); }, "POST",
       kManuscriptBase + "/api/import/estc-collection?connection_id=c1", R"({"manifest":[true],"connection_id":"c1"})",
       R"({"corpus_id":"cp1"})", 0, 900},
  };
}

// The whole table runs through the shared shape check, so adding an operation means adding a case
// above.
TEST(ManuscriptRequests, EveryOperationSendsItsDocumentedShape) { tests::expectRequestShapes(manuscriptShapeCases()); }

// The same table is run with no token available. No operation may reach the transport then.
TEST(ManuscriptRequests, NothingIsSentWithoutAToken) { tests::expectNothingSentWithoutAToken(manuscriptShapeCases()); }

// Raw-body operations return the bytes as received, whatever the Content-Type. The length 10 keeps
// the embedded NUL in notXML, and an empty body comes back as "".
TEST(ManuscriptRequests, RawRepliesComeBackAsReceived) {
  testkit::TestClient t;
  const std::string notXML("\xff\x00<not xml", 10);
  t.transport->reply(200, notXML, HTTPHeaders{{"Content-Type", "application/json"}});
  EXPECT_EQ(t.client.exportExchangedText("T1", "K1", 2), notXML);
  t.transport->reply(200, "");
  EXPECT_EQ(t.client.exportExchangedText("T1", "K1"), "");
  t.transport->reply(200, "");
  EXPECT_EQ(t.client.surrogateBytes("/media/x"), "");
  t.transport->reply(200, notXML, HTTPHeaders{{"x-iiif-canvas-label", "f. 1r"}, {"X-Iiif-Width", "+640"}});
  // Header names match in any casing, and "+640" parses as 640. With no height header the height
  // stays empty.
  EXPECT_EQ(t.client.leafImage("K", "S", 0, "", ""), (LeafImage{notXML, "f. 1r", 640, std::nullopt}));
}

// An empty body counts as success under both 204 and 200, and exactly one request goes out.
TEST(ManuscriptRequests, AnUnlinkSucceedsOnAnEmptyReply) {
  for (const int status : {204, 200}) {
    SCOPED_TRACE(status);
    testkit::TestClient t;
    t.transport->reply(status, "");
    EXPECT_NO_THROW(t.client.unlinkFacsimile("K1"));
    EXPECT_EQ(t.transport->requestCount(), 1u);
  }
}

// Each pair is a reply body and the call that must fail to decode it. The faults include a source
// holding only a key, leaves without sourceKey, a list without items or an item without an id, a
// retirement without trashed, a parts reply without parts, and a collection reply without
// corpus_id.
TEST(ManuscriptRequests, RepliesThatDoNotDecodeFailWithDecoding) {
  const tests::DecodingFailureCases cases = {
      {"not json", [](OrvaleClient& c) { c.unlinkFacsimile("K1"); }},
      {R"({"sources":[{"key":"S"}]})", [](OrvaleClient& c) { c.facsimileSources("K1"); }},
      {R"({"canvases":[]})", [](OrvaleClient& c) { c.manuscriptLeaves("K", "S", 0, 1); }},
      {R"({})", [](OrvaleClient& c) { c.exchangedTexts("K1"); }},
      {R"({"items":[{"title":"x"}]})", [](OrvaleClient& c) { c.exchangedTexts("K1"); }},
      {R"({"retired":"s1"})", [](OrvaleClient& c) { c.retireSurrogate("s1", false); }},
      {R"({"labels":[]})", [](OrvaleClient& c) { c.addResourceParts("R1", {"a"}, "leaf"); }},
      {R"({"collection_key":"C"})", [](OrvaleClient& c) { c.importEstcCollection(JSONValue::null()); }},
  };
  tests::expectDecodingFailures(cases);
}

// An id that is empty, "." or "..", which as a path segment would vanish or climb a level, is
// refused with InvalidRequestError. The refusal comes before a token is requested.
TEST(ManuscriptRequests, UnusableIdsAndBodiesAreRefusedBeforeTheToken) {
  const std::vector<std::function<void(OrvaleClient&)>> badIds = {
      [](OrvaleClient& c) { c.facsimileSources(""); },
      [](OrvaleClient& c) { c.facsimileSources("", "c1"); },
      [](OrvaleClient& c) { c.resourceSurrogates(""); },
      [](OrvaleClient& c) { c.createSurrogateSet(".", {}); },
      [](OrvaleClient& c) { c.updateSurrogateSet("..", {}); },
      [](OrvaleClient& c) { c.retireSurrogateSet("", true); },
      [](OrvaleClient& c) { c.updateSurrogate("", {}); },
      [](OrvaleClient& c) { c.retireSurrogate("..", false); },
      [](OrvaleClient& c) { c.addResourceParts(".", {}, "leaf"); },
      [](OrvaleClient& c) { c.exchangedText("", "K"); },
      [](OrvaleClient& c) { c.reviseExchangedText("..", "K", 1, ""); },
      [](OrvaleClient& c) { c.exportExchangedText(".", "K"); },
      [](OrvaleClient& c) { c.linkExchangedTextPage("", "K", 1, "S", 0); },
      [](OrvaleClient& c) { c.alignExchangedTextPage("", "K", 1, 1, "S", 0); },
  };
  for (const auto& call : badIds) tests::expectRefusedBeforeToken<InvalidRequestError>(call);

  // Infinity has no JSON form, and the text and title strings here are not valid UTF-8. Each is
  // refused with EncodingError, again before the token.
  const JSONValue notFinite = JSONValue::object({{"x", JSONValue::number(std::numeric_limits<double>::infinity())}});
  tests::expectRefusedBeforeToken<EncodingError>([&](OrvaleClient& c) { c.importExchangedText("K", notFinite); });
  tests::expectRefusedBeforeToken<EncodingError>([&](OrvaleClient& c) { c.importEstcCollection(notFinite); });
  tests::expectRefusedBeforeToken<EncodingError>(
      [](OrvaleClient& c) { c.reviseExchangedText("T1", "K", 1, std::string("\xc3", 1)); });
  SurrogateSetFields badTitle;
  badTitle.title = std::string("\xff");
  tests::expectRefusedBeforeToken<EncodingError>([&](OrvaleClient& c) { c.createSurrogateSet("R1", badTitle); });
}

// Each path is joined to the API base. A missing leading slash is added, spaces are escaped,
// existing escapes are kept and a fragment is dropped. An absolute URL or "@host" stays inside the
// path, so the host never changes. Empty and query-only paths are refused, as is any ".." segment,
// even when percent-encoded in either case.
TEST(ManuscriptRequests, ByteFetchesStayOnTheAPIOrigin) {
  struct ByteFetchCase {
    std::string path;
    std::optional<std::string> url;  // none: refused with nothing sent
  };
  const std::vector<ByteFetchCase> cases = {
      {"/media/s/1.jpg", kManuscriptBase + "/media/s/1.jpg"},
      {"media/s/1.jpg", kManuscriptBase + "/media/s/1.jpg"},
      {"/a%20b.jpg", kManuscriptBase + "/a%20b.jpg"},
      {"/a b.jpg", kManuscriptBase + "/a%20b.jpg"},
      {"https://elsewhere.example/x", kManuscriptBase + "/https://elsewhere.example/x"},
      {"@elsewhere.example/x", kManuscriptBase + "/@elsewhere.example/x"},
      {"/a?sig=x+y", kManuscriptBase + "/a?sig=x+y"},
      {"/a?sig=x+y#page=2", kManuscriptBase + "/a?sig=x+y"},
      {"", std::nullopt},
      {"?x=1", std::nullopt},
      {"/a/../b", std::nullopt},
      {"/a/%2e%2E/b", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    testkit::TestClient t;
    t.transport->reply(200, "img");
    if (!c.url) {
      EXPECT_THROW(t.client.surrogateBytes(c.path), InvalidRequestError);
      // No token call shows that the refusal happened before the token provider ran.
      EXPECT_EQ(t.tokenCalls, 0);
      EXPECT_EQ(t.transport->requestCount(), 0u);
      continue;
    }
    EXPECT_EQ(t.client.surrogateBytes(c.path), "img");
    const HTTPRequest sent = t.transport->lastRequest();
    EXPECT_EQ(sent.url, *c.url);
    ASSERT_TRUE(parseURL(sent.url));
    // Parsing the sent URL confirms that the host is still the API's.
    EXPECT_EQ(parseURL(sent.url)->host, "orvale.test");
    EXPECT_EQ(sent.headers.get("Authorization"), "Bearer tok");
  }
}

}  // namespace
}  // namespace orvale::api
