// What the reference-import, index, ingest-resolution and duplicate-check endpoints put on the wire.

#include <gtest/gtest.h>

#include <functional>

#include "orvale/api/client.hpp"
#include "orvale/testing/recording_transport.hpp"
#include "orvale/testing/recording_uploader.hpp"
#include "orvale/testing/scripted_streaming_transport.hpp"

namespace orvale::api {
namespace {

// Each case's path and query is appended to this to form the expected URL.
constexpr char kImportBase[] = "https://orvale.test";

// The token callback counts its calls, so each case can show whether its endpoint asked for a
// token at all.
struct ImportRequestsFixture {
  std::shared_ptr<testkit::RecordingTransport> transport = std::make_shared<testkit::RecordingTransport>();
  int tokenCalls = 0;
  OrvaleClient client{kImportBase,
                      transport,
                      std::make_shared<testkit::ScriptedStreamingTransport>(),
                      std::make_shared<testkit::RecordingUploader>(),
                      OrvaleClientSurface::macos,
                      [this]() -> std::optional<std::string> {
                        ++tokenCalls;
                        return "tok";
                      }};
};

// One expected request. timeout defaults to 60 seconds and authed to true; cases override them
// only where the endpoint differs.
struct ImportRequestCase {
  std::string name;
  std::function<void(OrvaleClient&)> call;
  std::string method;
  std::string pathAndQuery;
  std::optional<std::string> body;  // exact compact JSON; none: no body
  std::string reply;
  double timeout = 60;
  bool authed = true;
};

// Canned replies, each decodable as the result of the calls that use it.
const std::string kCandidates = R"({"candidates":[]})";
const std::string kSaved = R"({"created":"K1"})";
const std::string kStatus =
    R"({"found":true,"state":"done","settled":true,"queued":false,"coverage":"full","ocrState":"none","charCount":1,"pageCount":1,"error":""})";
const std::string kFile = R"({"ingest_id":"i1","status":"attached"})";
const std::string kNoMatch = R"({"exists":false})";
// A DOI full of reserved characters. The lookup case shows "/", "(", ")", ":", "<", ">" and ";"
// percent-encoded, while "-" and "." pass unchanged.
const std::string kOddDOI = "10.1002/(SICI)1097-4571(199806)49:8<693::AID-ASI4>3.0.CO;2-0";

std::vector<ImportRequestCase> importRequestCases() {
  // Query parameters keep a fixed order. Empty strings are sent as empty parameters for search,
  // status and connection ids, but libraryExists leaves out an empty doi, isbn or title. Spaces
  // become %20 and "+" becomes %2B. resolve and save wait 120 seconds. The two scan replies, "{}"
  // and "null", are both accepted.
  return {
      {"limits without a token", [](OrvaleClient& c) { c.importLimits(); }, "GET", "/api/import/limits", std::nullopt,
       R"({"zotero_max_file_mb":50})", 60, false},
      {"search: q and limit always, even empty", [](OrvaleClient& c) { c.importSearch("", 0); }, "GET",
       "/api/import/search?q=&limit=0", std::nullopt, kCandidates},
      {"search: an empty provider and connection are sent", [](OrvaleClient& c) { c.importSearch("C++", 5, "", ""); },
       "GET", "/api/import/search?q=C%2B%2B&limit=5&provider=&connection_id=", std::nullopt, kCandidates},
      {"lookup reaches the service byte for byte", [](OrvaleClient& c) { c.importLookup(kOddDOI, "c1"); }, "GET",
       "/api/import/"
       "lookup?identifier=10.1002%2F%28SICI%291097-4571%28199806%2949%3A8%3C693%3A%3AAID-ASI4%3E3.0.CO%3B2-0"
       "&connection_id=c1",
       std::nullopt, kCandidates},
      {"resolve waits 120 s", [](OrvaleClient& c) { c.importResolve("a b"); }, "GET", "/api/import/resolve?value=a%20b",
       std::nullopt, kCandidates, 120},
      {"save with nothing but the flag", [](OrvaleClient& c) { c.importSave({}); }, "POST", "/api/import/save",
       R"({"resolve_pdf":false})", kSaved, 120},
      {"save: the connection in the body only",
       [](OrvaleClient& c) {
         // Body keys go out in a fixed order, identifier first, and resolve_pdf is always written.
         // The connection id appears only in the body, never in the query.
         c.importSave({.candidateToken = "t",
                       .identifier = "i",
                       .collectionKey = "C",
                       .connectionId = "c1",
                       .resolvePdf = true});
       },
       "POST", "/api/import/save",
       R"({"identifier":"i","candidate_token":"t","collection_key":"C","connection_id":"c1","resolve_pdf":true})",
       kSaved, 120},
      {"scan without a connection: no query, no body", [](OrvaleClient& c) { c.requestIndexScan(); }, "POST",
       "/api/library/index/scan", std::nullopt, "{}"},
      {"scan with a connection", [](OrvaleClient& c) { c.requestIndexScan("c1"); }, "POST",
       "/api/library/index/scan?connection_id=c1", std::nullopt, "null"},
      {"status without digest or connection", [](OrvaleClient& c) { c.indexItemStatus("K1"); }, "GET",
       "/api/library/index/item/K1", std::nullopt, kStatus},
      {"status: an empty digest is sent, then the connection, the key one segment",
       [](OrvaleClient& c) { c.indexItemStatus("a/b", "", "c1"); }, "GET",
       "/api/library/index/item/a%2Fb?sha256=&connection_id=c1", std::nullopt, kStatus},
      {"resolve an ingest with only the flag", [](OrvaleClient& c) { c.ingestResolve("i1", {}); }, "POST",
       "/api/import/ingest/i1/resolve", R"({"allow_duplicate":false})", kFile},
      {"resolve an ingest with everything",
       [](OrvaleClient& c) {
         // The id is one path segment, so its space becomes %20. allow_duplicate is always
         // written, even when false.
         c.ingestResolve(
             "i 1",
             {.candidateToken = "t", .identifier = "d", .itemKey = "K", .allowDuplicate = true, .connectionId = "c1"});
       },
       "POST", "/api/import/ingest/i%201/resolve",
       R"({"identifier":"d","candidate_token":"t","item_key":"K","allow_duplicate":true,"connection_id":"c1"})", kFile},
      {"exists with nothing to look for",
       [](OrvaleClient& c) { c.libraryExists({.doi = "", .isbn = "", .title = ""}); }, "GET", "/api/library/exists",
       std::nullopt, kNoMatch},
      {"exists: an empty DOI gives way to the ISBN",
       [](OrvaleClient& c) { c.libraryExists({.doi = "", .isbn = "978-0", .connectionId = ""}); }, "GET",
       "/api/library/exists?isbn=978-0&connection_id=", std::nullopt, kNoMatch},
      {"exists: blanks are sent as they are",
       [](OrvaleClient& c) { c.libraryExists({.doi = " ", .isbn = "1", .title = " A title "}); }, "GET",
       "/api/library/exists?doi=%20&isbn=1&title=%20A%20title%20", std::nullopt, kNoMatch},
  };
}

TEST(ReferenceImportRequests, EveryEndpointSendsItsDocumentedShape) {
  for (const auto& c : importRequestCases()) {
    SCOPED_TRACE(c.name);
    ImportRequestsFixture f;
    f.transport->reply(200, c.reply);
    // The call must also decode the canned reply without throwing.
    ASSERT_NO_THROW(c.call(f.client));
    ASSERT_EQ(f.transport->requestCount(), 1u);
    const HTTPRequest sent = f.transport->lastRequest();
    EXPECT_EQ(sent.method, c.method);
    EXPECT_EQ(sent.url, kImportBase + c.pathAndQuery);
    EXPECT_EQ(sent.body, c.body);
    EXPECT_EQ(sent.headers.get("Content-Type"), c.body ? std::optional<std::string>("application/json") : std::nullopt);
    EXPECT_EQ(sent.headers.get("Authorization"), c.authed ? std::optional<std::string>("Bearer tok") : std::nullopt);
    // Endpoints sent without authorization don't call the token source at all; the others call it
    // exactly once.
    EXPECT_EQ(f.tokenCalls, c.authed ? 1 : 0);
    // Every request names its client surface in this header.
    EXPECT_EQ(sent.headers.get("X-Orvale-Client"), "macos");
    EXPECT_EQ(sent.timeout, c.timeout);
  }
}

TEST(ReferenceImportRequests, LimitsNeedNoSignInButAn401StillFails) {
  // The raw pointer stays valid because the client holds the shared_ptr. It lets the test queue
  // replies and count requests.
  testkit::RecordingTransport* transport = nullptr;
  auto shared = std::make_shared<testkit::RecordingTransport>();
  transport = shared.get();
  OrvaleClient signedOut{kImportBase,
                         shared,
                         std::make_shared<testkit::ScriptedStreamingTransport>(),
                         std::make_shared<testkit::RecordingUploader>(),
                         OrvaleClientSurface::macos,
                         []() -> std::optional<std::string> { return std::nullopt; }};
  transport->reply(200, R"({"zotero_max_file_mb":50})");
  EXPECT_EQ(signedOut.importLimits().zoteroMaxFileMB, 50);
  // A 401 still maps to unauthorized, even though importLimits sends no token.
  transport->reply(401, "{}");
  try {
    signedOut.importLimits();
    FAIL() << "expected unauthorized";
  } catch (const OrvaleAPIError& e) {
    EXPECT_EQ(e.kind(), OrvaleAPIError::Case::unauthorized);
  }
  try {
    // importSearch needs a token. With none it fails as notSignedIn before sending anything.
    signedOut.importSearch("x", 1);
    FAIL() << "expected notSignedIn";
  } catch (const OrvaleAPIError& e) {
    EXPECT_EQ(e.kind(), OrvaleAPIError::Case::notSignedIn);
  }
  // Only the two importLimits calls reached the transport.
  EXPECT_EQ(transport->requestCount(), 2u);
}

TEST(ReferenceImportRequests, UnusablePathIdentifiersAreRefusedBeforeTheTokenIsAsked) {
  // Path ids that can't stand as one segment must be refused before the token is asked for or
  // anything is sent.
  for (const std::string id : {"", ".", ".."}) {
    SCOPED_TRACE(id);
    ImportRequestsFixture f;
    EXPECT_THROW(f.client.ingestResolve(id, {}), InvalidRequestError);
    EXPECT_THROW(f.client.indexItemStatus(id), InvalidRequestError);
    EXPECT_EQ(f.tokenCalls, 0);
    EXPECT_EQ(f.transport->requestCount(), 0u);
  }
}

TEST(ReferenceImportRequests, RepliesAreUnwrappedAndJudged) {
  ImportRequestsFixture f;
  // The list is unwrapped from the "candidates" key, and candidates keep their order.
  f.transport->reply(200, R"({"candidates":[{"candidate_token":"t1"},{"candidate_token":"t2","provider":"p"}]})");
  const auto candidates = f.client.importSearch("x", 2);
  ASSERT_EQ(candidates.size(), 2u);
  EXPECT_EQ(candidates[1].provider, "p");

  // The call must throw an OrvaleAPIError of kind decoding. Returning normally is recorded as a
  // failure.
  auto expectDecoding = [&](const std::function<void()>& call) {
    try {
      call();
      ADD_FAILURE() << "expected decoding";
    } catch (const OrvaleAPIError& e) {
      EXPECT_EQ(e.kind(), OrvaleAPIError::Case::decoding);
    }
  };
  // A reply without "candidates" fails rather than giving an empty list.
  f.transport->reply(200, R"({"results":[]})");
  expectDecoding([&] { f.client.importLookup("x"); });
  // One candidate without a token fails the whole list rather than being skipped.
  f.transport->reply(200, R"({"candidates":[{"candidate_token":"t1"},{"provider":"p"}]})");
  expectDecoding([&] { f.client.importResolve("x"); });
  // An empty 204 reply fails decoding for requestIndexScan, which accepted "{}" and "null" in the
  // table above.
  f.transport->reply(204, "");
  expectDecoding([&] { f.client.requestIndexScan(); });
}

}  // namespace
}  // namespace orvale::api
