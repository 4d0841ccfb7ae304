// What the event, place, geography, markup, body text and promotion endpoints put on the wire.

#include <gtest/gtest.h>

#include "orvale/api/client.hpp"
#include "orvale/testing/test_client.hpp"
#include "request_shape.hpp"

namespace orvale::api {
namespace {

// Expected URL: the test host and analysis prefix followed by the path and query exactly as the
// client should encode them.
std::string reviewURL(const std::string& pathAndQuery) {
  return "https://orvale.test/api/library/analysis" + pathAndQuery;
}

// Canned reply bodies, one per response shape, handed back so each call can decode a reply and its
// request can be inspected.
const std::string kReviewEventUpdate = R"({"event":{"id":"ev1"}})";
const std::string kReviewLink = R"({"entity":{"id":"e1","name":"L","kind":"place","aliases":[],"mentions":0}})";
const std::string kReviewMarkup =
    R"({"itemKey":"K","available":true,"stale":false,"sourceKind":"note","charCount":0,"mentions":[],"entities":[]})";
const std::string kReviewBody =
    R"({"itemKey":"K","text":"","offset":0,"returned":0,"hasMore":false,"totalChars":0,"sourceKind":"note"})";
const std::string kReviewPreview =
    R"({"itemKey":"K","runId":"r","segmentation":"","docType":"","parentTitle":"","units":[],"promotableCount":0,)"
    R"("alreadyCount":0})";
const std::string kReviewResult = R"({"itemKey":"K","runId":"r","count":0,"created":[]})";

TEST(AnalysisReviewRequests, EventsPlacesAndGeography) {
  using O = std::optional<std::string>;
  // Builds an updateEvent call from four optionals. A PATCH body always goes out: "{}" when
  // nothing is set, otherwise only the set fields, in the order status, date_text,
  // place_entity_id. An empty place stays an empty string, never null.
  const auto update = [](O status, O date, O place, O connection) {
    return [=](OrvaleClient& c) { c.updateEvent("ev1", status, date, place, connection); };
  };
  // The layer parameter is dropped only when it is exactly "all". "All" and "" are both sent as
  // given, after start and end and before connection_id.
  const auto geography = [](std::string start, std::string end, std::string layer, O connection) {
    return [=](OrvaleClient& c) { c.corpusGeography("c1", start, end, layer, connection); };
  };
  // Each row holds a name, the call, the expected method, the URL, the body (nullopt for none) and
  // the reply. Empty filter strings are left out of the query. The query order is start, end,
  // entity_id, then connection_id. A connection of "" is still sent as an empty parameter, while
  // nullopt leaves it out. Path segments are percent-encoded ("c/1" becomes "c%2F1"). Unit 0 and
  // negative units are sent. For the authority, nullopt is sent as null.
  tests::expectRequestShapes({
      {"corpus events without filters", [](OrvaleClient& c) { c.corpusEvents("c1", "", "", ""); }, "GET",
       reviewURL("/corpora/c1/events"), std::nullopt, "{}"},
      {"corpus events with only an end", [](OrvaleClient& c) { c.corpusEvents("c1", "", "1850", ""); }, "GET",
       reviewURL("/corpora/c1/events?end=1850"), std::nullopt, "{}"},
      {"corpus events filtered, the connection last",
       [](OrvaleClient& c) { c.corpusEvents("c/1", "1840", "1850", "e1", ""); }, "GET",
       reviewURL("/corpora/c%2F1/events?start=1840&end=1850&entity_id=e1&connection_id="), std::nullopt, "{}"},
      {"item events with unit 0", [](OrvaleClient& c) { c.itemEvents("K1", 0); }, "GET",
       reviewURL("/items/K1/events?unit=0"), std::nullopt, "{}"},
      {"item events with unit -3", [](OrvaleClient& c) { c.itemEvents("K1", -3, "p1"); }, "GET",
       reviewURL("/items/K1/events?unit=-3&connection_id=p1"), std::nullopt, "{}"},
      {"item events with a connection only", [](OrvaleClient& c) { c.itemEvents("K1", std::nullopt, "p1"); }, "GET",
       reviewURL("/items/K1/events?connection_id=p1"), std::nullopt, "{}"},
      {"an update with nothing still sends {}", update({}, {}, {}, {}), "PATCH", reviewURL("/events/ev1"), "{}",
       kReviewEventUpdate},
      {"an update with only a place", update({}, {}, "p9", {}), "PATCH", reviewURL("/events/ev1"),
       R"({"place_entity_id":"p9"})", kReviewEventUpdate},
      {"an empty place is a string, never null", update({}, {}, "", "p1"), "PATCH",
       reviewURL("/events/ev1?connection_id=p1"), R"({"place_entity_id":""})", kReviewEventUpdate},
      {"an update with all three", update("rejected", "1843", "p9", {}), "PATCH", reviewURL("/events/ev1"),
       R"({"status":"rejected","date_text":"1843","place_entity_id":"p9"})", kReviewEventUpdate},
      {"a link to an authority", [](OrvaleClient& c) { c.setEntityAuthority("e1", "gn:1", "p1"); }, "PUT",
       reviewURL("/entities/e1/authority?connection_id=p1"), R"({"authority_id":"gn:1"})", kReviewLink},
      {"an empty authority id is a string", [](OrvaleClient& c) { c.setEntityAuthority("e1", ""); }, "PUT",
       reviewURL("/entities/e1/authority"), R"({"authority_id":""})", kReviewLink},
      {"removing the link sends null", [](OrvaleClient& c) { c.setEntityAuthority("e1", std::nullopt); }, "PUT",
       reviewURL("/entities/e1/authority"), R"({"authority_id":null})", kReviewLink},
      {"geography of all layers has no query", geography("", "", "all", {}), "GET", reviewURL("/corpora/c1/geography"),
       std::nullopt, "{}"},
      {"a layer differing in case is sent", geography("1840", "", "All", ""), "GET",
       reviewURL("/corpora/c1/geography?start=1840&layer=All&connection_id="), std::nullopt, "{}"},
      {"an empty layer is sent", geography("", "1850", "", {}), "GET",
       reviewURL("/corpora/c1/geography?end=1850&layer="), std::nullopt, "{}"},
  });
}

// Place lookup is a POST with no body, no Content-Type and a timeout of 120. The limit is always
// sent unchanged, even 0 or negative.
TEST(AnalysisReviewRequests, LookingPlacesUpSendsNoBodyAndWaitsLonger) {
  // Each tuple holds the limit, the connection and the expected path and query.
  for (const auto& [limit, connection, url] :
       std::vector<std::tuple<std::int64_t, std::optional<std::string>, std::string>>{
           {25, std::nullopt, "/corpora/c1/places/lookup?limit=25"},
           {0, "", "/corpora/c1/places/lookup?limit=0&connection_id="},
           {-4, "p1", "/corpora/c1/places/lookup?limit=-4&connection_id=p1"},
       }) {
    // A fresh client per row makes lastRequest belong to this row alone.
    testkit::TestClient t;
    // The reply is queued before the call so the call has something to read.
    t.transport->reply(200, "{}");
    t.client.lookupPlaces("c1", limit, connection);
    auto sent = t.transport->lastRequest();
    EXPECT_EQ(sent.method, "POST");
    EXPECT_EQ(sent.url, reviewURL(url));
    // The body is absent, not an empty string.
    EXPECT_FALSE(sent.body);
    EXPECT_FALSE(sent.headers.get("Content-Type"));
    EXPECT_EQ(sent.timeout, 120);
  }
}

TEST(AnalysisReviewRequests, MarkupBodyTextAndPromotion) {
  using Ids = std::optional<std::vector<std::string>>;
  // Markup omits page when it is nullopt but sends 0 and negative pages, and a key with a space
  // becomes "%20". Body text always sends offset and max_chars unclamped. The promote body puts
  // create_catalogue before unit_ids.
  tests::expectRequestShapes({
      {"markup without page or connection has no query", [](OrvaleClient& c) { c.itemMarkup("K1", std::nullopt); },
       "GET", reviewURL("/items/K1/markup"), std::nullopt, kReviewMarkup},
      {"markup of page 0", [](OrvaleClient& c) { c.itemMarkup("K1", 0); }, "GET", reviewURL("/items/K1/markup?page=0"),
       std::nullopt, kReviewMarkup},
      {"markup of page -1, the connection after", [](OrvaleClient& c) { c.itemMarkup("K 1", -1, ""); }, "GET",
       reviewURL("/items/K%201/markup?page=-1&connection_id="), std::nullopt, kReviewMarkup},
      {"body text with zeros", [](OrvaleClient& c) { c.itemBodyText("K1", 0, 0); }, "GET",
       reviewURL("/items/K1/body-text?offset=0&max_chars=0"), std::nullopt, kReviewBody},
      {"body text as given, the connection third", [](OrvaleClient& c) { c.itemBodyText("K1", -7, 99999, "p1"); },
       "GET", reviewURL("/items/K1/body-text?offset=-7&max_chars=99999&connection_id=p1"), std::nullopt, kReviewBody},
      {"preview without a connection", [](OrvaleClient& c) { c.promotePreview("K1"); }, "GET",
       reviewURL("/items/K1/promote"), std::nullopt, kReviewPreview},
      {"preview with an empty connection", [](OrvaleClient& c) { c.promotePreview("K1", ""); }, "GET",
       reviewURL("/items/K1/promote?connection_id="), std::nullopt, kReviewPreview},
      {"promote every unit: null", [](OrvaleClient& c) { c.promoteUnits("K1", std::nullopt, false); }, "POST",
       reviewURL("/items/K1/promote"), R"({"create_catalogue":false,"unit_ids":null})", kReviewResult},
      {"promote no unit: []", [](OrvaleClient& c) { c.promoteUnits("K1", Ids(std::vector<std::string>{}), true); },
       "POST", reviewURL("/items/K1/promote"), R"({"create_catalogue":true,"unit_ids":[]})", kReviewResult},
      {"promote two units in order",
       [](OrvaleClient& c) {
         // Unit ids keep the caller's order, not a sorted one.
         c.promoteUnits("K1", Ids(std::vector<std::string>{"u2", "u1"}), true, "p1");
       },
       "POST", reviewURL("/items/K1/promote?connection_id=p1"), R"({"create_catalogue":true,"unit_ids":["u2","u1"]})",
       kReviewResult},
  });
}

TEST(AnalysisReviewRequests, UnusableIdentifiersAndMissingTokensSendNothing) {
  // Each call uses an empty, "." or ".." identifier that cannot form a path segment.
  const std::vector<std::function<void(OrvaleClient&)>> refused = {
      [](OrvaleClient& c) { c.updateEvent("", std::nullopt, std::nullopt, std::nullopt); },
      [](OrvaleClient& c) { c.corpusEvents(".", "", "", ""); },
      [](OrvaleClient& c) { c.itemEvents("..", std::nullopt); },
      [](OrvaleClient& c) { c.lookupPlaces("", 10); },
      [](OrvaleClient& c) { c.setEntityAuthority("", "gn:1"); },
      [](OrvaleClient& c) { c.corpusGeography("..", "", "", "all"); },
      [](OrvaleClient& c) { c.itemMarkup("", std::nullopt); },
      [](OrvaleClient& c) { c.itemBodyText(".", 0, 10); },
      [](OrvaleClient& c) { c.promotePreview(""); },
      [](OrvaleClient& c) { c.promoteUnits("", std::nullopt, false); },
  };
  // Each call must throw InvalidRequestError before any token is requested.
  for (const auto& call : refused) tests::expectRefusedBeforeToken<InvalidRequestError>(call);
  // With usable identifiers but no token, nothing may go out. The rows therefore keep only the
  // method, with an empty URL and reply.
  tests::expectNothingSentWithoutAToken({
      {"events", [](OrvaleClient& c) { c.corpusEvents("c1", "", "", ""); }, "GET", "", std::nullopt, ""},
      {"update", [](OrvaleClient& c) { c.updateEvent("e", {}, {}, {}); }, "PATCH", "", std::nullopt, ""},
      {"lookup", [](OrvaleClient& c) { c.lookupPlaces("c1", 1); }, "POST", "", std::nullopt, ""},
      {"promote", [](OrvaleClient& c) { c.promoteUnits("K", std::nullopt, true); }, "POST", "", std::nullopt, ""},
  });
}

}  // namespace
}  // namespace orvale::api
