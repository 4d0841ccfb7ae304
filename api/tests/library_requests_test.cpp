// What every library item, attachment, record, note and graph endpoint puts on the wire, and how
// the attachment fetches judge the service's answers.

#include <gtest/gtest.h>

#include <functional>

#include "request_shape.hpp"

namespace orvale::api {
namespace {

using testkit::TestClient;

// Pins the method, URL, body and stubbed reply for each library endpoint in one case table, and
// reuses that table to show nothing is sent without a token. Further tests show that unusable path
// keys and non-UTF-8 bodies fail before a token is asked for or a request is made, and which
// replies fail as decoding. They also show how the two attachment fetches turn HTTP statuses into
// bytes, pages or errors. libraryURL prefixes the base URL the cases expect.
std::string libraryURL(const std::string& pathAndQuery) { return "https://orvale.test" + pathAndQuery; }

const std::string kSearchPage = R"({"count":0,"start":0,"total":0,"items":[]})";
// Every graph key is present, because the graph decoder needs each one.
const std::string kGraphReply = R"({"mode":"items","seeds":[],"nodes":[],"edges":[],"truncated":false,"hiddenNodes":0,)"
                                R"("library":{"links":0,"citingWorks":0}})";

std::vector<tests::RequestShapeCase> libraryRequestCases() {
  // The second creator's name is "" rather than nullopt. The expected body shows an empty "name"
  // is still written, while the first creator's nullopt name is left out.
  const std::vector<LibraryCreator> creators = {{"author", "Ada", "Lovelace", std::nullopt}, {"editor", "", "", ""}};
  // Each case gives a name, the call, the method, the full URL, the expected body (nullopt for
  // none) and the reply to stub. Path keys are percent-encoded ("/" as %2F, space as %20), and
  // search text is sent untrimmed with "+" and "&" escaped.
  return {
      {"template", [](OrvaleClient& c) { c.libraryItemTemplate("book"); }, "GET",
       libraryURL("/api/library/item-template/book"), std::nullopt, "{}"},
      {"template of an odd type with an empty connection", [](OrvaleClient& c) { c.libraryItemTemplate("a/../b", ""); },
       "GET", libraryURL("/api/library/item-template/a%2F..%2Fb?connection_id="), std::nullopt, "{}"},
      {"create with the bare minimum", [](OrvaleClient& c) { c.createLibraryItem("book", {}); }, "POST",
       libraryURL("/api/library/items"), R"({"fields":{},"creators":[],"item_type":"book"})", R"({"key":"K"})"},
      {"create with creators, collections and a connection",
       [=](OrvaleClient& c) {
         // Fields are written in key order (date before title), whatever order the caller gave;
         // collection_keys and connection_id follow item_type.
         c.createLibraryItem("book", {{"title", "T"}, {"date", "1900"}}, creators, {"C1"}, "p1");
       },
       "POST", libraryURL("/api/library/items"),
       R"({"fields":{"date":"1900","title":"T"},"creators":[)"
       R"({"creatorType":"author","firstName":"Ada","lastName":"Lovelace"},)"
       R"({"creatorType":"editor","firstName":"","lastName":"","name":""}],)"
       R"("item_type":"book","collection_keys":["C1"],"connection_id":"p1"})",
       R"({"created":"K"})"},
      {"create with an empty connection still writes it",
       [](OrvaleClient& c) { c.createLibraryItem("", {}, {}, {}, ""); }, "POST", libraryURL("/api/library/items"),
       R"({"fields":{},"creators":[],"item_type":"","connection_id":""})", R"({"key":"K"})"},
      {"search sends q even empty", [](OrvaleClient& c) { c.searchLibrary(""); }, "GET",
       libraryURL("/api/library/items?q="), std::nullopt, kSearchPage},
      {"search keeps the text and sends an empty item type", [](OrvaleClient& c) { c.searchLibrary(" C++ & co ", ""); },
       "GET", libraryURL("/api/library/items?q=%20C%2B%2B%20%26%20co%20&item_type="), std::nullopt, kSearchPage},
      {"search with type and connection, in that order", [](OrvaleClient& c) { c.searchLibrary("x", "book", "p1"); },
       "GET", libraryURL("/api/library/items?q=x&item_type=book&connection_id=p1"), std::nullopt, kSearchPage},
      {"search with a connection and no type", [](OrvaleClient& c) { c.searchLibrary("x", std::nullopt, ""); }, "GET",
       libraryURL("/api/library/items?q=x&connection_id="), std::nullopt, kSearchPage},
      {"item", [](OrvaleClient& c) { c.libraryItem("K 1"); }, "GET", libraryURL("/api/library/items/K%201"),
       std::nullopt, R"({"key":"K 1"})"},
      {"children", [](OrvaleClient& c) { c.libraryItemChildren("a/b", "p1"); }, "GET",
       libraryURL("/api/library/items/a%2Fb/children?connection_id=p1"), std::nullopt, "{}"},
      {"delete", [](OrvaleClient& c) { c.deleteLibraryItem("K", "p1"); }, "DELETE",
       libraryURL("/api/library/items/K?connection_id=p1"), std::nullopt, "not JSON at all"},
      {"attachment file", [](OrvaleClient& c) { c.attachmentFileData("A/1", ""); }, "GET",
       libraryURL("/api/library/attachments/A%2F1/file?connection_id="), std::nullopt, "%PDF"},
      {"reader page", [](OrvaleClient& c) { c.attachmentReaderPage("A1"); }, "GET",
       libraryURL("/api/library/attachments/A1/renditions/html"), std::nullopt, "<p>"},
      {"a minimal note", [](OrvaleClient& c) { c.createLibraryNote(""); }, "POST", libraryURL("/api/library/notes"),
       R"({"html":""})", "{}"},
      {"a note with everything", [](OrvaleClient& c) { c.createLibraryNote("<p>n</p>", "P", "NKEY2345", ""); }, "POST",
       libraryURL("/api/library/notes"),
       R"({"html":"<p>n</p>","key":"NKEY2345","parent_item_key":"P","connection_id":""})", "{}"},
      {"record", [](OrvaleClient& c) { c.libraryItemRecord("K", "p1"); }, "GET",
       libraryURL("/api/library/items/K?connection_id=p1"), std::nullopt, "{}"},
      {"bibliography of no items", [](OrvaleClient& c) { c.bibliography({}, "apa"); }, "POST",
       libraryURL("/api/library/bibliography"), R"({"style":"apa","item_keys":[]})", R"({"entries":[]})"},
      {"bibliography with a connection",
       [](OrvaleClient& c) {
         // Item keys keep the caller's order, B then A.
         c.bibliography({"B", "A"}, "chicago", "p1");
       },
       "POST", libraryURL("/api/library/bibliography"),
       R"({"style":"chicago","item_keys":["B","A"],"connection_id":"p1"})", R"({"entries":[]})"},
      {"update with no fields", [](OrvaleClient& c) { c.updateLibraryItem("K", {}); }, "PATCH",
       libraryURL("/api/library/items/K"), R"({"fields":{}})", "null"},
      {"update with a connection",
       [](OrvaleClient& c) {
         c.updateLibraryItem("K", {{"title", "T"}}, "");
       },
       "PATCH", libraryURL("/api/library/items/K"), R"({"fields":{"title":"T"},"connection_id":""})", "[1]"},
      {"graph of no keys", [](OrvaleClient& c) { c.libraryGraph({}); }, "GET",
       libraryURL("/api/library/graph?keys=&depth=1"), std::nullopt, kGraphReply},
      {"graph of two keys with a connection",
       [](OrvaleClient& c) {
         // Keys are joined with a comma, sent as %2C; depth is always 1, and the connection comes
         // last.
         c.libraryGraph({"K1", "K2"}, "p1");
       },
       "GET", libraryURL("/api/library/graph?keys=K1%2CK2&depth=1&connection_id=p1"), std::nullopt, kGraphReply},
  };
}

TEST(LibraryRequests, EveryEndpointSendsItsDocumentedShape) { tests::expectRequestShapes(libraryRequestCases()); }

TEST(LibraryRequests, NothingIsSentWithoutATokenOrWithAnUnusableKey) {
  // The same table shows that without a token none of these calls sends a request.
  tests::expectNothingSentWithoutAToken(libraryRequestCases());

  const std::vector<std::pair<std::string, std::function<void(OrvaleClient&, const std::string&)>>> keyed = {
      {"update", [](OrvaleClient& c, const std::string& k) { c.updateLibraryItem(k, {}); }},
      {"delete", [](OrvaleClient& c, const std::string& k) { c.deleteLibraryItem(k); }},
      {"item", [](OrvaleClient& c, const std::string& k) { c.libraryItem(k); }},
      {"children", [](OrvaleClient& c, const std::string& k) { c.libraryItemChildren(k); }},
      {"record", [](OrvaleClient& c, const std::string& k) { c.libraryItemRecord(k); }},
      {"template", [](OrvaleClient& c, const std::string& k) { c.libraryItemTemplate(k); }},
      {"file", [](OrvaleClient& c, const std::string& k) { c.attachmentFileData(k); }},
      {"page", [](OrvaleClient& c, const std::string& k) { c.attachmentReaderPage(k); }},
  };
  for (const auto& [name, call] : keyed)
    for (const std::string key : {"", ".", ".."}) {
      SCOPED_TRACE(name + " with \"" + key + "\"");
      TestClient t;
      int tokenCalls = 0;
      // A fresh client with a counting token provider for each key: zero token calls proves the
      // key check comes before the token is asked for.
      OrvaleClient counting{
          "https://orvale.test", t.transport, t.streaming, t.uploader, OrvaleClientSurface::macos, [&] {
            ++tokenCalls;
            return std::optional<std::string>("tok");
          }};
      EXPECT_THROW(call(counting, key), InvalidRequestError);
      EXPECT_EQ(tokenCalls, 0);
      EXPECT_EQ(t.transport->requestCount(), 0u);
    }
}

TEST(LibraryRequests, BodiesThatAreNotUTF8FailBeforeAnythingIsSent) {
  // A lead byte followed by an ASCII byte is not valid UTF-8.
  const std::string bad = "\xC3(";
  for (const auto& call : std::vector<std::function<void(OrvaleClient&)>>{
           [&](OrvaleClient& c) {
             c.createLibraryItem("book", {{"title", bad}});
           },
           [&](OrvaleClient& c) { c.createLibraryNote(bad); },
           [&](OrvaleClient& c) {
             // Invalid bytes in a field name fail just as they do in a value.
             c.updateLibraryItem("K", {{bad, "v"}});
           },
           [&](OrvaleClient& c) { c.bibliography({bad}, "apa"); },
       }) {
    TestClient t;
    t.token.reset();  // an encoding failure comes before the token is asked
    // This is EncodingError, not an OrvaleAPIError.
    EXPECT_THROW(call(t.client), EncodingError);
    EXPECT_EQ(t.transport->requestCount(), 0u);
  }
}

// Returns the OrvaleAPIError that call throws. If nothing is thrown, it records a failure and
// returns a transport error named "none", so the caller's comparison still runs.
OrvaleAPIError caught(const std::function<void()>& call) {
  try {
    call();
  } catch (const OrvaleAPIError& e) {
    return e;
  }
  ADD_FAILURE() << "expected an OrvaleAPIError";
  return OrvaleAPIError::transport("none");
}

TEST(LibraryRequests, RepliesThatDoNotFitFailAsDecoding) {
  struct Case {
    std::string name;
    int status;
    std::string body;
    std::function<void(OrvaleClient&)> call;
  };
  const std::vector<Case> cases = {
      {"update answered 204 with nothing", 204, "", [](OrvaleClient& c) { c.updateLibraryItem("K", {}); }},
      {"bibliography as a bare list", 200, "[]", [](OrvaleClient& c) { c.bibliography({}, "apa"); }},
      {"bibliography without entries", 200, "{}", [](OrvaleClient& c) { c.bibliography({}, "apa"); }},
      {"a search page without start", 200, R"({"count":0,"total":0,"items":[]})",
       [](OrvaleClient& c) { c.searchLibrary("x"); }},
      {"a record that is no object", 200, "[]", [](OrvaleClient& c) { c.libraryItemRecord("K"); }},
  };
  // Each case stubs its status and body and expects an error of kind decoding, not http or
  // transport.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TestClient t;
    t.transport->reply(c.status, c.body);
    EXPECT_EQ(caught([&] { c.call(t.client); }).kind(), OrvaleAPIError::Case::decoding);
  }
  TestClient t;
  t.transport->reply(204, "");
  // The shapes table shows the same with "not JSON at all" as the reply.
  EXPECT_NO_THROW(t.client.deleteLibraryItem("K")) << "a delete never reads its body";
}

TEST(LibraryAttachmentFetches, FileDataStatuses) {
  struct Case {
    int status;
    std::string body;
    std::optional<std::string> bytes;       // success
    std::optional<OrvaleAPIError> failure;  // or this
  };
  // The length argument keeps the leading zero byte, which the single-argument constructor would
  // stop at.
  const std::string binary("\x00\xFF%PDF", 6);
  const std::vector<Case> cases = {
      {200, "", "", std::nullopt},
      {206, binary, binary, std::nullopt},
      {404, R"({"detail":"No such attachment"})", std::nullopt, OrvaleAPIError::http(404, "")},
      {429, "slow down", std::nullopt, OrvaleAPIError::http(429, "")},
      {500, "oops", std::nullopt, OrvaleAPIError::http(500, "")},
      {401, "", std::nullopt, OrvaleAPIError::unauthorized()},
  };
  // 200 and 206 return the body as is, empty included. 404, 429 and 500 become HTTP errors whose
  // message is empty, whatever the body or the Retry-After header; 401 becomes unauthorized.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.status);
    TestClient t;
    t.transport->reply(c.status, c.body, {{"Retry-After", "5"}});
    if (c.bytes) {
      EXPECT_EQ(t.client.attachmentFileData("A"), *c.bytes);
    } else {
      EXPECT_EQ(caught([&] { t.client.attachmentFileData("A"); }), *c.failure);
    }
  }
}

TEST(LibraryAttachmentFetches, ReaderPageStatuses) {
  struct Case {
    int status;
    std::string body;
    // When the outer optional is empty, an error is expected; inside it, nullopt means the call
    // succeeds with no page.
    std::optional<std::optional<std::string>> page;  // success: the page or none
    std::optional<OrvaleAPIError> failure;
  };
  // 404 and a non-UTF-8 200 body both give no page rather than an error. Error statuses carry the
  // body as the message, except that a non-UTF-8 body leaves it empty.
  const std::vector<Case> cases = {
      {404, "<p>gone</p>", std::optional<std::string>(), std::nullopt},
      {200, "", std::optional<std::string>(""), std::nullopt},
      {200, "<p>Straße</p>", std::optional<std::string>("<p>Straße</p>"), std::nullopt},
      {200, "<p>\xC3(</p>", std::optional<std::string>(), std::nullopt},
      {500, R"({"detail":"boom"})", std::nullopt, OrvaleAPIError::http(500, R"({"detail":"boom"})")},
      {503, "\xC3(", std::nullopt, OrvaleAPIError::http(503, "")},
      {429, "later", std::nullopt, OrvaleAPIError::http(429, "later")},
      {401, "", std::nullopt, OrvaleAPIError::unauthorized()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.status) + " " + c.body);
    TestClient t;
    t.transport->reply(c.status, c.body, {{"Retry-After", "5"}});
    if (c.page) {
      EXPECT_EQ(t.client.attachmentReaderPage("A"), *c.page);
    } else {
      EXPECT_EQ(caught([&] { t.client.attachmentReaderPage("A"); }), *c.failure);
    }
  }
}

TEST(LibraryAttachmentFetches, AReplyThatIsNotHTTPIsATransportFailure) {
  for (const auto& call : std::vector<std::function<void(OrvaleClient&)>>{
           [](OrvaleClient& c) { c.attachmentFileData("A"); },
           [](OrvaleClient& c) { c.attachmentReaderPage("A"); },
       }) {
    TestClient t;
    // A status of 0 from the fake transport makes both fetches throw the transport error "non-HTTP
    // response".
    t.transport->reply(0, "");
    EXPECT_EQ(caught([&] { call(t.client); }), OrvaleAPIError::transport("non-HTTP response"));
  }
}

}  // namespace
}  // namespace orvale::api
