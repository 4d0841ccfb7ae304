// What every transcription endpoint puts on the wire, and what is refused before anything goes.

#include <gtest/gtest.h>

#include <functional>
#include <limits>

#include "orvale/api/client.hpp"
#include "orvale/testing/test_client.hpp"
#include "request_shape.hpp"

namespace orvale::api {
namespace {

// Every expected URL is this base with a path segment or query string added per case, so a change
// to the transcription route shows in every case at once.
const std::string kTranscriptionBase = "https://orvale.test/api/library/manuscripts/transcription";
// The default reply for cases that name none; it carries only an id.
const std::string kTranscriptionReply = R"({"id":"t1"})";
// The reply fed to both snapshot-creating cases, with the id, version, label and source a snapshot
// decodes from.
const std::string kSnapshotReply = R"({"id":"s1","version":1,"label":"L","source":"user"})";

// One row of the shape table: the call to make on a client, then the method, URL, body and timeout
// its request must carry, and the reply the transport answers with.
struct TranscriptionShapeCase {
  std::string name;
  std::function<void(OrvaleClient&)> call;
  std::string method;
  std::string url;
  // std::nullopt here means the request carries no body; every GET case uses it.
  std::optional<std::string> body;
  // Seconds; only the segment and read cases raise it, to 300.
  double timeout = 60;
  std::string reply = kTranscriptionReply;
  // Whether the request goes through the streaming transport.
  bool streamed = false;
};

std::vector<TranscriptionShapeCase> transcriptionShapeCases() {
  TranscriptionPage page;
  // The canvas and, later, the version sit at the int64 maximum so the JSON must show
  // 9223372036854775807 digit for digit; a route through double would print 9.223372036854776e18
  // instead.
  page.canvas = std::numeric_limits<std::int64_t>::max();
  page.label = "x";
  TranscriptionLine line;
  line.id = "l";
  line.confidence = 0.5;
  page.lines.push_back(line);
  // lineJSON spells out every field the encoder writes for the one line, including those the test
  // never set (order 0, empty text and arrays, the default sources and zone type), so any change
  // to a line's defaults or field order breaks this case.
  const std::string lineJSON =
      R"({"id":"l","order":0,"text":"","baseline":[],"boundary":[],"confidence":0.5,"source":"user",)"
      R"("alternatives":[],"expandedText":"","expandedSource":"kraken","zoneType":"MainZone","zoneSource":"kraken",)"
      R"("typeId":"MainZone","column":0,"annotations":[],"regions":[]})";
  // The first three cases show the query rules: an empty source key is left out, while an empty
  // item key or connection id is still sent with no value; a space becomes %20 and an ampersand
  // %26. The two reading cases reply with an empty body and set streamed.
  return {
      {"the state with only an item key", [](OrvaleClient& c) { c.transcription("K", ""); }, "GET",
       kTranscriptionBase + "?item_key=K", std::nullopt, 60, "{}"},
      {"an empty item key is still sent, an empty connection too", [](OrvaleClient& c) { c.transcription("", "", ""); },
       "GET", kTranscriptionBase + "?item_key=&connection_id=", std::nullopt, 60, "{}"},
      {"the state with every item", [](OrvaleClient& c) { c.transcription("K 1", "S&1", "c1"); }, "GET",
       kTranscriptionBase + "?item_key=K%201&source_key=S%261&connection_id=c1", std::nullopt, 60, "{}"},
      {"a save without a version and pages", [](OrvaleClient& c) { c.saveTranscription("K", "", {}); }, "PUT",
       kTranscriptionBase, R"({"pages":[],"item_key":"K","source_key":""})"},
      {"a save with a version, exact integers and the connection in the body",
       [page](OrvaleClient& c) {
         c.saveTranscription("K", "S", {page}, std::numeric_limits<std::int64_t>::max(), "c1");
       },
       "PUT", kTranscriptionBase,
       R"({"pages":[{"canvas":9223372036854775807,"label":"x","width":0,"height":0,"lines":[)" + lineJSON +
           R"(]}],"version":9223372036854775807,"item_key":"K","source_key":"S","connection_id":"c1"})"},
      {"segmenting waits 300 s and never names a model",
       [](OrvaleClient& c) { c.segmentTranscription("K", "S", 3, "c1"); }, "POST", kTranscriptionBase + "/segment",
       R"({"canvas":3,"item_key":"K","source_key":"S","connection_id":"c1"})", 300},
      {"reading names the model when given", [](OrvaleClient& c) { c.readTranscription("K", "S", 0, "c1", "m1"); },
       "POST", kTranscriptionBase + "/read",
       R"({"canvas":0,"item_key":"K","source_key":"S","connection_id":"c1","model_id":"m1"})", 300, "", true},
      {"reading without connection and model", [](OrvaleClient& c) { c.readTranscription("K", "", 7); }, "POST",
       kTranscriptionBase + "/read", R"({"canvas":7,"item_key":"K","source_key":""})", 300, "", true},
      {"the snapshot list", [](OrvaleClient& c) { c.transcriptionSnapshots("K", "S", "c1"); }, "GET",
       kTranscriptionBase + "/snapshots?item_key=K&source_key=S&connection_id=c1", std::nullopt, 60,
       R"({"snapshots":[]})"},
      {"one snapshot, its id one segment", [](OrvaleClient& c) { c.transcriptionSnapshot("s/1", "K", ""); }, "GET",
       kTranscriptionBase + "/snapshots/s%2F1?item_key=K", std::nullopt, 60, R"({"id":"s/1"})"},
      {"taking a snapshot with an empty label", [](OrvaleClient& c) { c.createTranscriptionSnapshot("K", "S", ""); },
       "POST", kTranscriptionBase + "/snapshots", R"({"label":"","item_key":"K","source_key":"S"})", 60,
       kSnapshotReply},
      {"taking a snapshot with a connection",
       [](OrvaleClient& c) { c.createTranscriptionSnapshot("K", "S", "before", "c1"); }, "POST",
       kTranscriptionBase + "/snapshots", R"({"label":"before","item_key":"K","source_key":"S","connection_id":"c1"})",
       60, kSnapshotReply},
      {"restoring puts the id before /restore",
       [](OrvaleClient& c) { c.restoreTranscriptionSnapshot("s 1", "K", "S", "c1"); }, "POST",
       kTranscriptionBase + "/snapshots/s%201/restore", R"({"item_key":"K","source_key":"S","connection_id":"c1"})"},
  };
}

// Copies each row into the helper's RequestShapeCase; the 0 fills a field between reply and
// timeout that no transcription case sets.
TEST(TranscriptionRequests, EveryOperationSendsItsDocumentedShape) {
  std::vector<tests::RequestShapeCase> shapes;
  for (auto& c : transcriptionShapeCases())
    shapes.push_back({c.name, c.call, c.method, c.url, c.body, c.reply, 0, c.timeout, c.streamed});
  tests::expectRequestShapes(shapes);
}

// Each of the five calls must throw before the token closure runs and before the transport records
// a request: empty, "." and ".." snapshot ids, a NaN coordinate (JSON has no NaN) and a label byte
// that is never valid UTF-8.
TEST(TranscriptionRequests, UnusableSnapshotIdsAndBodiesAreRefusedBeforeTheToken) {
  TranscriptionPage page;
  TranscriptionLine line;
  line.boundary = {{0, std::numeric_limits<double>::quiet_NaN()}};
  page.lines.push_back(line);
  const std::vector<std::pair<std::string, std::function<void(OrvaleClient&)>>> calls = {
      {"an empty snapshot id", [](OrvaleClient& c) { c.transcriptionSnapshot("", "K", "S"); }},
      {"a snapshot id ..", [](OrvaleClient& c) { c.transcriptionSnapshot("..", "K", "S"); }},
      {"restoring .", [](OrvaleClient& c) { c.restoreTranscriptionSnapshot(".", "K", "S"); }},
      {"a save with a coordinate that is not a number",
       [page](OrvaleClient& c) { c.saveTranscription("K", "S", {page}); }},
      {"a save with text that is not UTF-8",
       [](OrvaleClient& c) {
         TranscriptionPage bad;
         bad.label = "\xFF";
         c.saveTranscription("K", "S", {bad});
       }},
  };
  for (const auto& [name, call] : calls) {
    SCOPED_TRACE(name);
    int tokenCalls = 0;
    auto transport = std::make_shared<testkit::RecordingTransport>();
    // Built by hand, not through TestClient, so the token closure can count its calls; it always
    // returns a token, so a refusal cannot come from a missing one.
    OrvaleClient client{"https://orvale.test",
                        transport,
                        std::make_shared<testkit::ScriptedStreamingTransport>(),
                        std::make_shared<testkit::RecordingUploader>(),
                        OrvaleClientSurface::macos,
                        [&]() -> std::optional<std::string> {
                          ++tokenCalls;
                          return "tok";
                        }};
    EXPECT_ANY_THROW(call(client));
    EXPECT_EQ(tokenCalls, 0);
    EXPECT_EQ(transport->requestCount(), 0u);
  }
}

// Replies are queued and consumed in order: the first answers the call on the next line, the next
// two answer the loop, the version-only one answers the save at the end.
TEST(TranscriptionRequests, RepliesDecodeOrFailAsDecoding) {
  testkit::TestClient t;
  t.transport->reply(200, R"({"snapshots":[{"id":"a","version":2,"label":"x","source":"user"}]})");
  // The label is read, and the last field is absent because the reply has none.
  EXPECT_EQ(t.client.transcriptionSnapshots("K", "S"),
            (std::vector<TranscriptionSnapshot>{{"a", 2, "x", "user", std::nullopt}}));
  // One reply has no snapshots array and the next has a snapshot without a label; both must fail
  // as decoding, not as another kind of error.
  t.transport->reply(200, R"({"items":[]})");
  t.transport->reply(200, R"({"snapshots":[{"id":"a","version":2,"source":"user"}]})");
  t.transport->reply(200, R"({"version":3})");
  for (int i = 0; i < 2; ++i) {
    try {
      t.client.transcriptionSnapshots("K", "S");
      ADD_FAILURE() << "decoded";
    } catch (const OrvaleAPIError& e) {
      EXPECT_EQ(e.kind(), OrvaleAPIError::Case::decoding);
    }
  }
  // Answered by the queued {"version":3} reply, which has no id; the save must throw.
  EXPECT_THROW(t.client.saveTranscription("K", "S", {}), OrvaleAPIError);
  // An empty object is not an error for the state call: it decodes, with no transcription in it.
  t.transport->reply(200, R"({})");
  EXPECT_FALSE(t.client.transcription("K", "S").transcription);
}

}  // namespace
}  // namespace orvale::api
