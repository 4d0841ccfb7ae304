/*
 * Tests that OrvaleClient builds each capture, status, upload-ticket and ingest request exactly,
 * maps failures to the right OrvaleAPIError kinds, and sends signed uploads with nothing but their
 * content type. A Fixture connects the client to a RecordingTransport for JSON calls and a
 * RecordingUploader for local-file uploads. Its token callback counts how often it is asked, and
 * the fixture selects project "proj-1" before any test runs. The table helpers (expectShapes,
 * kRecipeCalls, expectUploadError) build a fresh Fixture for each case, so no recorded request or
 * queued reply carries over between cases. The token counter lets a test prove that a failure
 * happened before authentication.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>

#include "orvale/api/client.hpp"
#include "orvale/testing/recording_transport.hpp"
#include "orvale/testing/recording_uploader.hpp"
#include "orvale/testing/scripted_streaming_transport.hpp"

namespace orvale::api {
namespace {

using testkit::RecordingTransport;
using testkit::RecordingUploader;

// Members are initialised in declaration order, so transport, uploader, token and tokenCalls all
// exist before `client` is built from them.
struct Fixture {
  std::shared_ptr<RecordingTransport> transport = std::make_shared<RecordingTransport>();
  std::shared_ptr<RecordingUploader> uploader = std::make_shared<RecordingUploader>();
  // "tok" becomes the expected "Bearer tok" header. Resetting it to nullopt makes calls fail with
  // notSignedIn before anything is sent.
  std::optional<std::string> token = "tok";
  // Tests assert this stays 0 to show that a call failed, or skipped authentication, before the
  // token was needed.
  int tokenCalls = 0;
  OrvaleClient client{"https://orvale.test/base",
                      transport,
                      std::make_shared<testkit::ScriptedStreamingTransport>(),
                      uploader,
                      OrvaleClientSurface::macos,
                      [this] {
                        ++tokenCalls;
                        return token;
                      }};
  // Every recipe request must carry X-Orvale-Project: proj-1, which expectShapes checks.
  Fixture() { client.setProject("proj-1"); }
};

// Keeps names in the order fields() yields them, so comparing against {"Content-Type"} proves that
// Content-Type is the only header.
std::vector<std::string> headerNames(const HTTPHeaders& headers) {
  std::vector<std::string> names;
  for (const auto& [name, value] : headers.fields()) names.push_back(name);
  return names;
}

// Only the hash varies. file("s1") must encode to exactly kFileJSON.
CaptureFileIn file(std::string sha) {
  return CaptureFileIn{std::move(sha), 10, "p.jpg", "image/jpeg", 4, 3, 0, 1, "", "", {}, "loc", ""};
}
// Compared as whole text, so key order, empty strings and the empty exif object all count.
const std::string kFileJSON =
    R"({"sha256":"s1","size_bytes":10,"filename":"p.jpg","content_type":"image/jpeg","width":4,"height":3,"position":1,)"
    R"("label":"","presentation_rotation":0,"captured_at":"","exif":{},"photos_local_identifier":"loc","photos_cloud_identifier":""})";

// One table row. It holds a trace name, the call to make, a reply body the call can decode, and
// the expected method, full URL and body; a body of nullopt means no body and no Content-Type
// header.
struct ShapeCase {
  std::string name;
  std::function<void(OrvaleClient&)> call;
  std::string reply;
  std::string method;
  std::string url;
  std::optional<std::string> body;
};

// Every recipe endpoint: method, URL with its query in order, exact body, the recipe's headers
// (Content-Type only with a body) and the 60-second time-out.
void expectShapes(const std::vector<ShapeCase>& cases) {
  // A new Fixture per row keeps requestCount at 0 before each call.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture f;
    // The reply must decode as the call's return type; otherwise the call would throw before any
    // shape is checked.
    f.transport->reply(200, c.reply);
    c.call(f.client);
    ASSERT_EQ(f.transport->requestCount(), 1u);
    HTTPRequest sent = f.transport->lastRequest();
    EXPECT_EQ(sent.method, c.method);
    EXPECT_EQ(sent.url, c.url);
    EXPECT_EQ(sent.body, c.body);
    EXPECT_EQ(sent.timeout, 60);
    EXPECT_EQ(sent.headers.get("X-Orvale-Client"), "macos");
    EXPECT_EQ(sent.headers.get("X-Orvale-Project"), "proj-1");
    EXPECT_EQ(sent.headers.get("Authorization"), "Bearer tok");
    EXPECT_EQ(sent.headers.get("Content-Type"), c.body ? std::optional<std::string>("application/json") : std::nullopt);
    // Three fixed headers (client, project, authorization) plus Content-Type only with a body, so
    // any extra header fails the row.
    EXPECT_EQ(sent.headers.size(), c.body ? 4u : 3u);
  }
}

// The smallest replies that decode for registerBatch and for the two ticket requests.
const std::string kBatchReply = R"({"files":[]})";
const std::string kTicketReply = R"({"upload_url":"https://s/u","expires_at":"e","max_mb":5})";

// A nullopt item key is still sent as "item_key":"", while a missing connection or surrogate set
// drops its key entirely.
TEST(CaptureRequests, RegisterBatchShape) {
  expectShapes({
      {"no item key, connection or surrogate set",
       [](OrvaleClient& c) { c.registerBatch("BnF", "lat. 1", std::nullopt, std::nullopt, {}); }, kBatchReply, "POST",
       "https://orvale.test/base/api/captures/batch",
       R"({"repository":"BnF","shelfmark":"lat. 1","files":[],"item_key":""})"},
      {"everything given",
       [](OrvaleClient& c) { c.registerBatch("BnF", "lat. 1", "K1", "conn", {file("s1")}, "set-9"); }, kBatchReply,
       "POST", "https://orvale.test/base/api/captures/batch",
       R"({"repository":"BnF","shelfmark":"lat. 1","files":[)" + kFileJSON +
           R"(],"item_key":"K1","connection_id":"conn","surrogate_set_id":"set-9"})"},
  });
}

// Empty repository, shelfmark and item key are left out of the query, but a supplied connection id
// is sent even when empty. Values are percent-encoded ("lat. 1" gives "lat.%201", "B&F" gives
// "B%26F") and keep the order repository, shelfmark, item_key, connection_id.
TEST(CaptureRequests, ListCapturesShape) {
  const std::string reply = R"({"captures":[]})";
  const std::string path = "https://orvale.test/base/api/captures";
  expectShapes({
      {"nothing given: no query at all", [](OrvaleClient& c) { c.listCaptures("", "", ""); }, reply, "GET", path, {}},
      {"empty connection id is still sent",
       [](OrvaleClient& c) { c.listCaptures("", "", "", ""); },
       reply,
       "GET",
       path + "?connection_id=",
       {}},
      {"item key empty",
       [](OrvaleClient& c) { c.listCaptures("BnF", "lat. 1", ""); },
       reply,
       "GET",
       path + "?repository=BnF&shelfmark=lat.%201",
       {}},
      {"all four in order",
       [](OrvaleClient& c) { c.listCaptures("B&F", "s", "K1", "c1"); },
       reply,
       "GET",
       path + "?repository=B%26F&shelfmark=s&item_key=K1&connection_id=c1",
       {}},
  });
}

// Ids are joined with an encoded comma (%2C). "ids=" is sent even for an empty list, and repeated
// ids are not removed.
TEST(CaptureRequests, StatusesShape) {
  const std::string reply = R"({"statuses":{}})";
  const std::string path = "https://orvale.test/base/api/captures/status";
  expectShapes({
      {"no ids", [](OrvaleClient& c) { c.statuses({}); }, reply, "GET", path + "?ids=", {}},
      {"two ids and a connection",
       [](OrvaleClient& c) {
         c.statuses({"c1", "c2"}, "conn");
       },
       reply,
       "GET",
       path + "?ids=c1%2Cc2&connection_id=conn",
       {}},
      {"duplicates kept",
       [](OrvaleClient& c) {
         c.statuses({"c1", "c1"});
       },
       reply,
       "GET",
       path + "?ids=c1%2Cc1",
       {}},
  });
}

// Each optional connection, surrogate set and role is omitted when nullopt. requestPDFUpload fixes
// the content type to application/pdf, and ingest always sends "files".
TEST(UploadRequests, TicketAndIngestShapes) {
  const std::string ticketPath = "https://orvale.test/base/api/import/upload-url";
  expectShapes({
      {"file upload with everything",
       [](OrvaleClient& c) { c.requestFileUpload("K1", "v.mp4", "video/mp4", "ab", 10, "conn", "set", "role"); },
       kTicketReply, "POST", ticketPath,
       R"({"filename":"v.mp4","sha256":"ab","item_key":"K1","content_type":"video/mp4","size_bytes":10,)"
       R"("connection_id":"conn","surrogate_set_id":"set","surrogate_role":"role"})"},
      {"surrogate role alone",
       [](OrvaleClient& c) {
         c.requestFileUpload("K1", "v.mp4", "video/mp4", "ab", 10, std::nullopt, std::nullopt, "role");
       },
       kTicketReply, "POST", ticketPath,
       R"({"filename":"v.mp4","sha256":"ab","item_key":"K1","content_type":"video/mp4","size_bytes":10,"surrogate_role":"role"})"},
      {"pdf", [](OrvaleClient& c) { c.requestPDFUpload("K1", "a.pdf", "ab", 10); }, kTicketReply, "POST", ticketPath,
       R"({"filename":"a.pdf","sha256":"ab","item_key":"K1","content_type":"application/pdf","size_bytes":10})"},
      {"pdf with connection", [](OrvaleClient& c) { c.requestPDFUpload("K1", "a.pdf", "ab", 10, "conn"); },
       kTicketReply, "POST", ticketPath,
       R"({"filename":"a.pdf","sha256":"ab","item_key":"K1","content_type":"application/pdf","size_bytes":10,"connection_id":"conn"})"},
      {"ingest with files only", [](OrvaleClient& c) { c.ingestRequest({}); }, "{}", "POST",
       "https://orvale.test/base/api/import/ingest", R"({"files":[]})"},
      {"ingest with everything",
       [](OrvaleClient& c) {
         c.ingestRequest({OrvaleClient::IngestRequestFile{"v.mp4", "ab", 10, "video/mp4"}}, "COLL", "conn");
       },
       "{}", "POST", "https://orvale.test/base/api/import/ingest",
       R"({"files":[{"filename":"v.mp4","sha256":"ab","size_bytes":10,"content_type":"video/mp4"}],"collection_key":"COLL","connection_id":"conn"})"},
  });
}

// One fixture serves all five calls, each preceded by a fresh reply. Each call returns the inner
// value of its reply: verdicts, rows, the status map, the ticket or the ingest result.
TEST(CaptureUploadRequests, RepliesAreReturnedUnwrapped) {
  Fixture f;
  f.transport->reply(
      200,
      R"({"files":[{"sha256":"b","status":"duplicate"},{"sha256":"a","status":"upload","upload_url":"https://s/1"}]})");
  auto verdicts = f.client.registerBatch("r", "s", std::nullopt, std::nullopt, {file("a"), file("b")});
  ASSERT_EQ(verdicts.size(), 2u);
  EXPECT_EQ(verdicts[0].sha256, "b");  // the reply's order, not the request's
  EXPECT_EQ(verdicts[1].uploadUrl, "https://s/1");

  f.transport->reply(
      200,
      R"({"captures":[{"id":"c1","sha256":"a","status":"failed","label":"","position":2,"photos_local_identifier":"l","photos_cloud_identifier":""}]})");
  // The capture row must decode with every field present in the reply, including the empty label
  // and cloud identifier.
  EXPECT_EQ(f.client.listCaptures("r", "s", "k"), (std::vector<CaptureRow>{{"c1", "a", "failed", "", 2, "l", ""}}));

  f.transport->reply(200, R"({"statuses":{"c1":{"status":"ready","error":""}}})");
  EXPECT_EQ(f.client.statuses({"c1"}).at("c1"), (CaptureStatus{"ready", ""}));

  f.transport->reply(200, kTicketReply);
  EXPECT_EQ(f.client.requestPDFUpload("K", "a.pdf", "ab", 1).maxMB, 5);

  f.transport->reply(200,
                     R"({"group_id":"g","files":[{"ingest_id":"i","status":"duplicate","already_ingested":true}]})");
  auto ingest = f.client.ingestRequest({});
  EXPECT_EQ(ingest.groupId, "g");
  EXPECT_EQ(ingest.files.at(0).alreadyIngested, true);
}

// One minimal call per recipe endpoint, shared by the failure table below.
const std::vector<std::pair<std::string, std::function<void(OrvaleClient&)>>> kRecipeCalls = {
    {"registerBatch", [](OrvaleClient& c) { c.registerBatch("r", "s", std::nullopt, std::nullopt, {file("a")}); }},
    {"listCaptures", [](OrvaleClient& c) { c.listCaptures("r", "s", "k"); }},
    {"statuses", [](OrvaleClient& c) { c.statuses({"c1"}); }},
    {"requestFileUpload", [](OrvaleClient& c) { c.requestFileUpload("K", "f", "t", "ab", 1); }},
    {"requestPDFUpload", [](OrvaleClient& c) { c.requestPDFUpload("K", "f", "ab", 1); }},
    {"ingestRequest", [](OrvaleClient& c) { c.ingestRequest({}); }},
};

// For each endpoint, a missing token must give notSignedIn with no request sent. Then status 401
// maps to unauthorized, 429 to rateLimited with retryAfter 7 read from the header, 500 to http,
// and a 200 reply missing the expected keys to decoding.
TEST(CaptureUploadRequests, RecipeFailuresComeBeforeOrFromTheRunner) {
  for (const auto& [name, call] : kRecipeCalls) {
    SCOPED_TRACE(name);
    {
      Fixture f;
      // Works only because the token lambda reads the member at call time.
      f.token.reset();
      try {
        call(f.client);
        ADD_FAILURE() << "no error";
      } catch (const OrvaleAPIError& e) {
        EXPECT_EQ(e.kind(), OrvaleAPIError::Case::notSignedIn);
      }
      EXPECT_EQ(f.transport->requestCount(), 0u);
    }
    for (auto [status, kind] :
         std::vector<std::pair<int, OrvaleAPIError::Case>>{{401, OrvaleAPIError::Case::unauthorized},
                                                           {429, OrvaleAPIError::Case::rateLimited},
                                                           {500, OrvaleAPIError::Case::http},
                                                           {200, OrvaleAPIError::Case::decoding}}) {
      Fixture f;
      // Retry-After is attached to every status but checked only for 429. Error replies have empty
      // bodies.
      f.transport->reply(status, status == 200 ? R"({"unexpected":[1]})" : "", {{"Retry-After", "7"}});
      try {
        call(f.client);
        // An ingest reply has defaults for everything: an unexpected object is still a reply.
        EXPECT_TRUE(name == "ingestRequest" && status == 200) << status;
      } catch (const OrvaleAPIError& e) {
        EXPECT_EQ(e.kind(), kind) << status;
        if (kind == OrvaleAPIError::Case::rateLimited) {
          EXPECT_EQ(e.retryAfter(), 7);
        }
      }
    }
  }
}

// A body that cannot be encoded must throw EncodingError before the token callback runs and before
// any request is made.
TEST(CaptureUploadRequests, UnencodableBodiesFailBeforeTheTokenIsAsked) {
  const std::string notUTF8 = "\xff\xfe.jpg";
  for (const auto& call : std::vector<std::function<void(OrvaleClient&)>>{
           [&](OrvaleClient& c) { c.registerBatch("r", "s", std::nullopt, std::nullopt, {file("a")}, notUTF8); },
           [&](OrvaleClient& c) { c.requestFileUpload("K", notUTF8, "t", "ab", 1); },
           [&](OrvaleClient& c) {
             // The bad name is the first field of the ingest file entry.
             c.ingestRequest({{notUTF8, "ab", 1, "t"}});
           },
       }) {
    Fixture f;
    EXPECT_THROW(call(f.client), EncodingError);
    EXPECT_EQ(f.tokenCalls, 0);
    EXPECT_EQ(f.transport->requestCount(), 0u);
  }
}

// --- signed uploads -----------------------------------------------------------------------

const std::vector<std::string> kRefusedURLs = {
    "",
    "not a url",
    "/relative/path",
    "file:///tmp/orvale-upload",
    "ftp://127.0.0.1/x",
    "http://storage.example/x?sig=1",
    "https://",
    "gopher://127.0.0.1/x",
};

TEST(SignedUploads, UnusableURLsAreRefusedBeforeAnythingIsSent) {
  for (const auto& url : kRefusedURLs) {
    SCOPED_TRACE(url);
    Fixture f;
    for (const auto& attempt : std::vector<std::function<void()>>{
             [&] { f.client.uploadCapture(url, "bytes", "image/jpeg"); },
             [&] { f.client.uploadLocalFile(url, "/tmp/x.mp4", "video/mp4"); },
         }) {
      try {
        attempt();
        ADD_FAILURE() << "accepted";
      } catch (const OrvaleAPIError& e) {
        EXPECT_EQ(e.kind(), OrvaleAPIError::Case::transport);
        EXPECT_EQ(e.detail(), "bad upload URL");
      }
    }
    EXPECT_EQ(f.transport->requestCount(), 0u);
    EXPECT_TRUE(f.uploader->calls().empty());
    EXPECT_EQ(f.tokenCalls, 0);
  }
  Fixture f;
  // Content types containing line breaks throw InvalidRequestError and nothing reaches the
  // transport or the uploader.
  EXPECT_THROW(f.client.uploadCapture("https://s.example/c", "b", "image/jpeg\r\nX-Evil: 1"), InvalidRequestError);
  EXPECT_THROW(f.client.uploadLocalFile("https://s.example/c", "/v.mp4", "video/mp4\nX-Evil: 1"), InvalidRequestError);
  EXPECT_EQ(f.transport->requestCount(), 0u);
  EXPECT_TRUE(f.uploader->calls().empty());
}

// A signed upload keeps the URL byte for byte, including its escaped query, uses PUT and sends
// only Content-Type, with no Authorization header. uploadCapture goes through the transport with
// its body and a 60-second time-out. uploadLocalFile goes through the uploader with no body, a
// 300-second time-out and the path passed unchanged.
TEST(SignedUploads, CarryOnlyTheirContentTypeAndNeverAskForTheToken) {
  Fixture f;
  // The length argument keeps the embedded NUL bytes that a plain C-string constructor would stop
  // at.
  const std::string bytes("\xff\xd8\0binary\0", 10);
  for (const std::string url : {"https://storage.example/c/1?X-Sig=abc%2F&exp=1", "http://127.0.0.1:9/c",
                                "http://localhost/c", "http://[::1]:8/c"}) {
    SCOPED_TRACE(url);
    f.transport->reply(200);
    f.client.uploadCapture(url, bytes, "image/jpeg");
    HTTPRequest sent = f.transport->lastRequest();
    EXPECT_EQ(sent.url, url);
    EXPECT_EQ(sent.method, "PUT");
    EXPECT_EQ(sent.body, bytes);
    EXPECT_EQ(sent.timeout, 60);
    EXPECT_EQ(headerNames(sent.headers), std::vector<std::string>{"Content-Type"});
    EXPECT_EQ(sent.headers.get("Content-Type"), "image/jpeg");

    f.client.uploadLocalFile(url, "/videos/v 1.mp4", "video/mp4");
    // Each recorded call pairs the request with the file path handed to the uploader, and back()
    // is the latest.
    auto [request, path] = f.uploader->calls().back();
    EXPECT_EQ(request.url, url);
    EXPECT_EQ(request.method, "PUT");
    EXPECT_EQ(request.body, std::nullopt);
    EXPECT_EQ(request.timeout, 300);
    EXPECT_EQ(headerNames(request.headers), std::vector<std::string>{"Content-Type"});
    EXPECT_EQ(request.headers.get("Content-Type"), "video/mp4");
    EXPECT_EQ(path, "/videos/v 1.mp4");
  }
  EXPECT_EQ(f.tokenCalls, 0);
}

// uploadCaptureLending borrows the caller's string. After a success, a storage refusal, a lost
// connection, or a URL refused before sending, the string must still hold the original 8 bytes.
TEST(SignedUploads, LentBytesComeBackHoweverTheUploadEnds) {
  const std::string bytes("\xff\xd8\0lent\0", 8);
  struct Case {
    std::string name;
    std::function<void(Fixture&)> arrange;
    std::string url;
    bool throws;
  };
  const std::vector<Case> cases = {
      {"sent", [](Fixture& f) { f.transport->reply(200); }, "https://s.example/c", false},
      {"refused by storage", [](Fixture& f) { f.transport->reply(500, "no"); }, "https://s.example/c", true},
      {"connection lost", [](Fixture& f) { f.transport->fail(NetworkError(NetworkErrorCode::networkConnectionLost)); },
       "https://s.example/c", true},
      {"a URL never used", [](Fixture&) {}, "ftp://127.0.0.1/x", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture f;
    c.arrange(f);
    std::string lent = bytes;
    bool threw = false;
    try {
      f.client.uploadCaptureLending(c.url, lent, "image/jpeg");
    } catch (const std::exception&) {
      threw = true;
    }
    EXPECT_EQ(threw, c.throws);
    EXPECT_EQ(lent, bytes);
    // The refused-URL case sends nothing, so there is no body to compare.
    if (f.transport->requestCount() > 0) {
      EXPECT_EQ(f.transport->lastRequest().body, bytes);
    }
  }
}

// Expected error fields. retryAfter defaults to 0, and an empty detail means the error carries no
// text.
struct UploadStatusCase {
  int status;
  HTTPHeaders headers;
  std::string body;
  OrvaleAPIError::Case kind;
  double retryAfter = 0;
  std::string detail;
};

void expectUploadError(const std::function<void()>& call, const UploadStatusCase& c) {
  try {
    call();
    ADD_FAILURE() << "no error";
  } catch (const OrvaleAPIError& e) {
    EXPECT_EQ(e.kind(), c.kind);
    // status() is expected only for the http kind and must be 0 for every other kind.
    EXPECT_EQ(e.status(), c.kind == OrvaleAPIError::Case::http ? c.status : 0);
    EXPECT_EQ(e.retryAfter(), c.retryAfter);
    EXPECT_EQ(e.detail(), c.detail);
  }
}

// uploadCapture reports every non-success status, including 401, 429 and status 0, as http with
// retryAfter 0 even when Retry-After is given. The detail is the body text, but the 403 row
// expects an empty detail. A 204 is a success, and a NetworkError passes through unchanged rather
// than becoming an OrvaleAPIError.
TEST(SignedUploads, CaptureUploadReportsEveryRefusalAsHTTP) {
  using K = OrvaleAPIError::Case;
  for (const auto& c : std::vector<UploadStatusCase>{
           {401, {}, "expired", K::http, 0, "expired"},
           {429, {{"Retry-After", "12"}}, "slow down", K::http, 0, "slow down"},
           {403, {}, std::string("\xff\xfe", 2), K::http, 0, ""},
           {0, {}, "", K::http, 0, ""},
       }) {
    SCOPED_TRACE(c.status);
    Fixture f;
    f.transport->reply(c.status, c.body, c.headers);
    expectUploadError([&] { f.client.uploadCapture("https://s.example/c", "b", "image/jpeg"); }, c);
  }
  Fixture f;
  f.transport->reply(204);
  EXPECT_NO_THROW(f.client.uploadCapture("https://s.example/c", "b", "image/jpeg"));
  f.transport->fail(NetworkError(NetworkErrorCode::networkConnectionLost));
  EXPECT_THROW(f.client.uploadCapture("https://s.example/c", "b", "image/jpeg"), NetworkError);
}

// uploadLocalFile maps 429 to rateLimited. A plain "12" gives 12; a missing header, a leading
// space or a date gives 30; and "0.2" gives 1. Other statuses are http with the body as detail,
// and a NetworkError from the uploader keeps its code.
TEST(SignedUploads, LocalFileUploadHasItsOwnRateLimitRule) {
  using K = OrvaleAPIError::Case;
  for (const auto& c : std::vector<UploadStatusCase>{
           {429, {{"Retry-After", "12"}}, "slow", K::rateLimited, 12, "slow"},
           {429, {}, "", K::rateLimited, 30, ""},
           {429, {{"Retry-After", " 12"}}, "", K::rateLimited, 30, ""},
           {429, {{"Retry-After", "Wed, 21 Oct 2026 07:28:00 GMT"}}, "", K::rateLimited, 30, ""},
           {429, {{"Retry-After", "0.2"}}, "", K::rateLimited, 1, ""},
           {403, {}, "<Error>AccessDenied</Error>", K::http, 0, "<Error>AccessDenied</Error>"},
           {401, {}, "", K::http, 0, ""},
           {0, {}, "", K::http, 0, ""},
       }) {
    SCOPED_TRACE(c.status);
    Fixture f;
    // The answer captures the row by reference and is built when the client calls the uploader.
    f.uploader->setAnswer([&] { return HTTPReply{c.body, {c.status, c.headers}}; });
    expectUploadError([&] { f.client.uploadLocalFile("https://s.example/v", "/v.mp4", "video/mp4"); }, c);
  }
  Fixture f;
  // The explicit return type lets a lambda that only throws stand in as a reply source.
  f.uploader->setAnswer([]() -> HTTPReply { throw NetworkError(NetworkErrorCode::timedOut, "idle"); });
  try {
    f.client.uploadLocalFile("https://s.example/v", "/v.mp4", "video/mp4");
    ADD_FAILURE() << "no error";
  } catch (const NetworkError& e) {
    EXPECT_EQ(e.code(), NetworkErrorCode::timedOut);
  }
}

}  // namespace
}  // namespace orvale::api
