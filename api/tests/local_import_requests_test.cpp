// What the local-import and connection endpoints put on the wire, and how their replies are
// judged.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>

#include "orvale/api/client.hpp"
#include "orvale/testing/test_client.hpp"

namespace orvale::api {
namespace {

using testkit::TestClient;

// The smallest reply that decodes as MigrationOut, answered to every call that returns a
// migration.
const std::string kMigrationReply = R"({"id":"m1","status":"queued"})";
// A connection row answered to the project create and update calls.
const std::string kRowReply = R"({"id":"p1","hosted":true})";

// One operation, the exact request it must produce, and a reply it can decode, so the call itself
// succeeds.
struct LocalImportShapeCase {
  std::string name;
  std::function<void(OrvaleClient&)> call;
  std::string method;
  std::string path;                 // after the base URL
  std::optional<std::string> body;  // exact bytes; none: no body at all
  // The 200 body the test transport answers with.
  std::string reply;
};

// The filename contains a space, which must appear unescaped inside the JSON body.
LocalFileIn sampleLocalFile(std::string key) {
  return LocalFileIn{std::move(key), "abc", 1700000000, "a b.pdf", 12, "application/pdf", "", 0};
}

// One case per operation (and per body variant worth seeing), ids that need encoding included.
std::vector<LocalImportShapeCase> localImportShapeCases() {
  // Ids with "/" or " " must arrive percent-encoded as one path segment. Optional arguments are
  // left out when nullopt but written when empty, as with slug, project_id and an empty
  // destination. Update writes only the fields it is given, so an empty update sends "{}" and
  // false is written. Stage sends its body verbatim, even an empty one. Finish, the reads and
  // delete send no body at all.
  return {
      {"start", [](OrvaleClient& c) { c.startLocalImport("inst-1", "dest/1"); }, "POST",
       "/api/library/local-import/start", R"({"owner":"inst-1","destination_id":"dest/1"})", kMigrationReply},
      {"start with an empty destination", [](OrvaleClient& c) { c.startLocalImport("inst-1", ""); }, "POST",
       "/api/library/local-import/start", R"({"owner":"inst-1","destination_id":""})", kMigrationReply},
      {"stage sends the caller's bytes unchanged",
       [](OrvaleClient& c) { c.stageLocalImport("m1", "{ \"items\" : [1,2] , \"z\":1}\n"); }, "POST",
       "/api/library/local-import/m1/stage", "{ \"items\" : [1,2] , \"z\":1}\n", "{}"},
      {"stage with an empty body still sends one", [](OrvaleClient& c) { c.stageLocalImport("a/b", ""); }, "POST",
       "/api/library/local-import/a%2Fb/stage", "", "null"},
      {"status", [](OrvaleClient& c) { c.migrationStatus("a/b"); }, "GET", "/api/connections/a%2Fb/migration",
       std::nullopt, kMigrationReply},
      {"pending", [](OrvaleClient& c) { c.pendingLocalFiles("m 1"); }, "GET",
       "/api/library/local-import/m%201/files/pending", std::nullopt, R"({"keys":[]})"},
      {"register writes all eight keys of every file, in order",
       [](OrvaleClient& c) {
         // Every file is written with all eight keys, even the empty zip fields.
         c.registerLocalFiles("m1", {sampleLocalFile("K1"), sampleLocalFile("K2")});
       },
       "POST", "/api/library/local-import/m1/files/register",
       R"({"files":[{"key":"K1","md5":"abc","mtime":1700000000,"filename":"a b.pdf","size":12,)"
       R"("content_type":"application/pdf","zip_md5":"","zip_size":0},{"key":"K2","md5":"abc","mtime":1700000000,)"
       R"("filename":"a b.pdf","size":12,"content_type":"application/pdf","zip_md5":"","zip_size":0}]})",
       R"({"files":[]})"},
      {"register nothing", [](OrvaleClient& c) { c.registerLocalFiles("m1", {}); }, "POST",
       "/api/library/local-import/m1/files/register", R"({"files":[]})", R"({"files":[]})"},
      {"finish has no body", [](OrvaleClient& c) { c.finishLocalImport("a/b"); }, "POST",
       "/api/library/local-import/a%2Fb/finish", std::nullopt, kMigrationReply},
      {"hosted connection", [](OrvaleClient& c) { c.hostedConnection(); }, "GET", "/api/connections", std::nullopt,
       "[]"},
      {"connections", [](OrvaleClient& c) { c.connections(); }, "GET", "/api/connections", std::nullopt, "[]"},
      {"create a project without a slug", [](OrvaleClient& c) { c.createProject("Thesis"); }, "POST",
       "/api/connections/hosted", R"({"name":"Thesis"})", kRowReply},
      {"create a project with an empty slug", [](OrvaleClient& c) { c.createProject("Thesis", ""); }, "POST",
       "/api/connections/hosted", R"({"name":"Thesis","slug":""})", kRowReply},
      {"update with nothing sends {}", [](OrvaleClient& c) { c.updateProject("a/b"); }, "PATCH",
       "/api/connections/a%2Fb", "{}", kRowReply},
      {"update only the flag, false", [](OrvaleClient& c) { c.updateProject("p1", std::nullopt, std::nullopt, false); },
       "PATCH", "/api/connections/p1", R"({"is_default":false})", kRowReply},
      {"update everything", [](OrvaleClient& c) { c.updateProject("p1", "N", "s", true); }, "PATCH",
       "/api/connections/p1", R"({"name":"N","slug":"s","is_default":true})", kRowReply},
      {"delete", [](OrvaleClient& c) { c.deleteProject("a/b"); }, "DELETE", "/api/connections/a%2Fb", std::nullopt, ""},
      {"connect Zotero without a project", [](OrvaleClient& c) { c.connectZotero("desktop"); }, "POST",
       "/api/zotero/connect", R"({"platform":"desktop"})", R"({"authorize_url":"https://zotero.test/auth?x=1"})"},
      {"connect Zotero with an empty project", [](OrvaleClient& c) { c.connectZotero("desktop", ""); }, "POST",
       "/api/zotero/connect", R"({"platform":"desktop","project_id":""})",
       R"({"authorize_url":"https://zotero.test/auth"})"},
      {"migrate puts the source in the path, only the destination in the body",
       [](OrvaleClient& c) { c.migrate("src/1", "dst"); }, "POST", "/api/connections/src%2F1/migrate",
       R"({"destination_id":"dst"})", kMigrationReply},
  };
}

// Every case runs twice, because the project header must appear only when a project is set.
TEST(LocalImportRequests, EveryOperationSendsItsShape) {
  for (const bool withProject : {false, true}) {
    for (const auto& c : localImportShapeCases()) {
      SCOPED_TRACE(c.name + (withProject ? " (with a project)" : ""));
      TestClient t;
      // Setting a project must add X-Orvale-Project and must change nothing else in the request.
      if (withProject) t.client.setProject("proj-9");
      t.transport->reply(200, c.reply);
      ASSERT_NO_THROW(c.call(t.client));
      // Exactly one request per call. hostedConnection and connections each make a single GET to
      // /api/connections.
      ASSERT_EQ(t.transport->requestCount(), 1u);
      const auto sent = t.transport->lastRequest();
      EXPECT_EQ(sent.method, c.method);
      EXPECT_EQ(sent.url, "https://orvale.test" + c.path) << "no query items, ids as one segment";
      EXPECT_EQ(sent.body, c.body);
      // Content-Type follows whether a body exists, not its length, so an empty stage body still
      // carries it.
      EXPECT_EQ(sent.headers.get("Content-Type"),
                c.body ? std::optional<std::string>("application/json") : std::nullopt);
      // "tok" comes from TestClient's token, and the client header comes from the macos surface.
      EXPECT_EQ(sent.headers.get("Authorization"), "Bearer tok");
      EXPECT_EQ(sent.headers.get("X-Orvale-Client"), "macos");
      EXPECT_EQ(sent.headers.get("X-Orvale-Project"),
                withProject ? std::optional<std::string>("proj-9") : std::nullopt);
      EXPECT_EQ(sent.timeout, 60);
    }
  }
}

TEST(LocalImportRequests, WithoutATokenNothingIsSent) {
  for (const auto& c : localImportShapeCases()) {
    SCOPED_TRACE(c.name);
    TestClient t;
    // With no token at all, the client must fail as notSignedIn before the transport sees
    // anything.
    t.token.reset();
    try {
      c.call(t.client);
      ADD_FAILURE() << "expected notSignedIn";
    } catch (const OrvaleAPIError& e) {
      EXPECT_EQ(e.kind(), OrvaleAPIError::Case::notSignedIn);
    }
    EXPECT_EQ(t.transport->requestCount(), 0u);
  }
}

// An id that would address the collection or another resource never reaches the wire, reads
// included.
TEST(LocalImportRequests, UnusableIdsAreRefusedBeforeAnythingIsSent) {
  // The ids "", "." and ".." would make the path name the parent collection or another resource,
  // so every call that puts an id in its path, reads included, must throw InvalidRequestError
  // without sending.
  const std::vector<std::pair<std::string, std::function<void(OrvaleClient&, const std::string&)>>> calls = {
      {"stage", [](OrvaleClient& c, const std::string& id) { c.stageLocalImport(id, "{}"); }},
      {"status", [](OrvaleClient& c, const std::string& id) { c.migrationStatus(id); }},
      {"pending", [](OrvaleClient& c, const std::string& id) { c.pendingLocalFiles(id); }},
      {"register", [](OrvaleClient& c, const std::string& id) { c.registerLocalFiles(id, {}); }},
      {"finish", [](OrvaleClient& c, const std::string& id) { c.finishLocalImport(id); }},
      {"update", [](OrvaleClient& c, const std::string& id) { c.updateProject(id, "N"); }},
      {"delete", [](OrvaleClient& c, const std::string& id) { c.deleteProject(id); }},
      {"migrate", [](OrvaleClient& c, const std::string& id) { c.migrate(id, "d"); }},
  };
  for (const auto& [name, call] : calls) {
    for (const std::string id : {"", ".", ".."}) {
      SCOPED_TRACE(name + " with \"" + id + "\"");
      TestClient t;
      EXPECT_THROW(call(t.client, id), InvalidRequestError);
      EXPECT_EQ(t.transport->requestCount(), 0u);
    }
  }
}

// Returns the caught OrvaleAPIError so the caller can check its kind. If the call does not throw,
// it records a failure and returns a transport error so there is still a value to inspect.
OrvaleAPIError localImportFailure(const std::function<void()>& call) {
  try {
    call();
  } catch (const OrvaleAPIError& e) {
    return e;
  }
  ADD_FAILURE() << "expected an OrvaleAPIError";
  return OrvaleAPIError::transport("no error");
}

// Any JSON value, even a bare string or number, is accepted as the stage reply. Only an empty or
// unparsable body fails, and it fails as decoding.
TEST(LocalImportRequests, StageNeedsAJSONReplyOfAnyKind) {
  for (const std::string reply : {"{}", "null", "[1]", "\"ok\"", "3"}) {
    TestClient t;
    t.transport->reply(200, reply);
    EXPECT_NO_THROW(t.client.stageLocalImport("m1", "{}")) << reply;
  }
  for (const std::string reply : {"", "not json"}) {
    TestClient t;
    t.transport->reply(200, reply);
    EXPECT_EQ(localImportFailure([&] { t.client.stageLocalImport("m1", "{}"); }).kind(), OrvaleAPIError::Case::decoding)
        << reply;
  }
}

// The same empty 2xx body fails every operation that reads its reply, and only deleteProject
// accepts it.
TEST(LocalImportRequests, EmptySuccessBodiesFailEveryReaderButDelete) {
  // Every operation that reads a reply body; deleteProject is left out because it ignores the
  // body.
  const std::vector<std::function<void(OrvaleClient&)>> readers = {
      [](OrvaleClient& c) { c.startLocalImport("o", "d"); }, [](OrvaleClient& c) { c.migrationStatus("c"); },
      [](OrvaleClient& c) { c.pendingLocalFiles("m"); },     [](OrvaleClient& c) { c.registerLocalFiles("m", {}); },
      [](OrvaleClient& c) { c.finishLocalImport("m"); },     [](OrvaleClient& c) { c.hostedConnection(); },
      [](OrvaleClient& c) { c.createProject("n"); },         [](OrvaleClient& c) { c.updateProject("p"); },
      [](OrvaleClient& c) { c.connectZotero("desktop"); },   [](OrvaleClient& c) { c.migrate("s", "d"); },
  };
  for (std::size_t i = 0; i < readers.size(); ++i) {
    TestClient t;
    t.transport->reply(204, "");
    // The index is streamed so a failure names the reader that accepted the empty body.
    EXPECT_EQ(localImportFailure([&] { readers[i](t.client); }).kind(), OrvaleAPIError::Case::decoding) << i;
  }
}

// Any 2xx passes whatever its body, even HTML or a truncated JSON. On a 404, the JSON detail field
// becomes the error's message.
TEST(LocalImportRequests, DeleteReadsOnlyTheStatus) {
  for (const auto& [status, body] :
       std::vector<std::pair<int, std::string>>{{204, ""}, {200, "<html>gone"}, {202, "{"}}) {
    TestClient t;
    t.transport->reply(status, body);
    EXPECT_NO_THROW(t.client.deleteProject("p1")) << status;
  }
  TestClient t;
  t.transport->reply(404, R"({"detail":"No such project"})");
  auto error = localImportFailure([&] { t.client.deleteProject("p1"); });
  EXPECT_EQ(error.kind(), OrvaleAPIError::Case::http);
  EXPECT_EQ(error.status(), 404);
  EXPECT_STREQ(error.what(), "No such project");
}

// One client answers one request at a time, each new reply replacing the last. The plain text
// "boom" is kept as the 500's detail. The network error comes back as NetworkError, not wrapped in
// OrvaleAPIError.
TEST(LocalImportRequests, ServiceFailuresPassThroughTheRecipe) {
  TestClient t;
  t.transport->reply(401, "");
  EXPECT_EQ(localImportFailure([&] { t.client.migrationStatus("c1"); }).kind(), OrvaleAPIError::Case::unauthorized);
  t.transport->reply(429, "slow", {{"Retry-After", "7"}});
  auto limited = localImportFailure([&] { t.client.registerLocalFiles("m1", {}); });
  EXPECT_EQ(limited.kind(), OrvaleAPIError::Case::rateLimited);
  EXPECT_EQ(limited.retryAfter(), 7);
  t.transport->reply(500, "boom");
  auto server = localImportFailure([&] { t.client.finishLocalImport("m1"); });
  EXPECT_EQ(server.status(), 500);
  EXPECT_EQ(server.detail(), "boom");
  t.transport->fail(NetworkError(NetworkErrorCode::networkConnectionLost, "lost"));
  EXPECT_THROW(t.client.startLocalImport("o", "d"), NetworkError);
  EXPECT_EQ(t.transport->requestCount(), 4u) << "nothing is retried";
}

// Invalid UTF-8: a two-byte lead byte followed by a non-continuation byte, a byte that never
// occurs in UTF-8, and a lone lead byte. Each must fail as EncodingError before any request is
// made.
TEST(LocalImportRequests, BodiesThatCannotBeEncodedFailBeforeAnythingIsSent) {
  TestClient t;
  EXPECT_THROW(t.client.startLocalImport("\xC3(", "d"), EncodingError);
  EXPECT_THROW(t.client.registerLocalFiles("m1", {sampleLocalFile("\xFF")}), EncodingError);
  EXPECT_THROW(t.client.createProject("\xC3"), EncodingError);
  EXPECT_EQ(t.transport->requestCount(), 0u);
}

// --- replies ----------------------------------------------------------------------------------

TEST(LocalImportReplies, HostedConnectionChoice) {
  // Only hosted rows count, and a hosted default beats an earlier hosted row. Without a default,
  // the first hosted row wins, and a null is_default counts as not default. A linked default is
  // ignored, so a list with no hosted row gives nullopt.
  const std::string linked = R"({"id":"L","hosted":false})";
  const std::string linkedDefault = R"({"id":"LD","hosted":false,"is_default":true})";
  const std::string hostedA = R"({"id":"A","hosted":true})";
  const std::string hostedBDefault = R"({"id":"B","hosted":true,"is_default":true})";
  const std::string hostedNulls = R"({"id":"N","hosted":true,"is_default":null})";
  const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
      {"[]", std::nullopt},
      {"[" + linked + "," + hostedA + "," + hostedBDefault + "]", "B"},
      {"[" + hostedA + "," + hostedBDefault + "]", "B"},
      {"[" + hostedA + R"(,{"id":"B","hosted":true}])", "A"},
      {"[" + linkedDefault + "]", std::nullopt},
      {"[" + linkedDefault + "," + hostedNulls + "," + hostedA + "]", "N"},
  };
  for (const auto& [reply, expected] : cases) {
    TestClient t;
    t.transport->reply(200, reply);
    auto row = t.client.hostedConnection();
    EXPECT_EQ(row ? std::optional(row->id) : std::nullopt, expected) << reply;
  }
  TestClient t;
  t.transport->reply(200, R"({"connections":[]})");
  // An object wrapping the list, instead of a bare array, fails as decoding.
  EXPECT_EQ(localImportFailure([&] { t.client.hostedConnection(); }).kind(), OrvaleAPIError::Case::decoding);
}

// Rows come back in reply order, linked and hosted alike.
TEST(LocalImportReplies, ConnectionsKeepEveryRowInOrder) {
  TestClient t;
  t.transport->reply(200, R"([{"id":"L","hosted":false,"collection_key":"C"},{"id":"H","hosted":true,"slug":"s"}])");
  auto rows = t.client.connections();
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].id, "L");
  EXPECT_EQ(rows[0].collectionKey, "C");
  EXPECT_EQ(rows[1].slug, "s");
}

// Keys are kept in reply order, duplicates included, and extra members are ignored. A bare array,
// a non-string key, a null or a missing keys field fail as decoding.
TEST(LocalImportReplies, PendingKeysAndTheirFailures) {
  const std::vector<std::pair<std::string, std::optional<std::vector<std::string>>>> cases = {
      {R"({"keys":[]})", std::vector<std::string>{}},
      {R"({"keys":["B","A","B"],"more":1})", std::vector<std::string>{"B", "A", "B"}},
      {R"(["A"])", std::nullopt},
      {R"({"keys":["A",1]})", std::nullopt},
      {R"({"keys":null})", std::nullopt},
      {R"({})", std::nullopt},
  };
  for (const auto& [reply, expected] : cases) {
    TestClient t;
    t.transport->reply(200, reply);
    if (expected) {
      EXPECT_EQ(t.client.pendingLocalFiles("m1"), *expected) << reply;
    } else {
      EXPECT_EQ(localImportFailure([&] { t.client.pendingLocalFiles("m1"); }).kind(), OrvaleAPIError::Case::decoding)
          << reply;
    }
  }
}

// authorize_url must be an absolute URL. Empty, plain text and relative paths fail with an exact
// detail, while what() stays the generic sentence shown to users.
TEST(LocalImportReplies, AuthorizeURLMustBeAURL) {
  struct AuthorizeCase {
    std::string reply;
    std::optional<std::string> url;     // success
    std::optional<std::string> detail;  // decoding detail, exactly
  };
  const std::vector<AuthorizeCase> cases = {
      {R"({"authorize_url":"https://zotero.test/oauth?t=1","other":2})", "https://zotero.test/oauth?t=1", std::nullopt},
      {R"({"authorize_url":""})", std::nullopt, "authorize_url is not a URL: "},
      {R"({"authorize_url":"not a url"})", std::nullopt, "authorize_url is not a URL: not a url"},
      {R"({"authorize_url":"/relative/path"})", std::nullopt, "authorize_url is not a URL: /relative/path"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.reply);
    TestClient t;
    t.transport->reply(200, c.reply);
    if (c.url) {
      EXPECT_EQ(t.client.connectZotero("desktop"), *c.url);
      continue;
    }
    auto error = localImportFailure([&] { t.client.connectZotero("desktop"); });
    EXPECT_EQ(error.kind(), OrvaleAPIError::Case::decoding);
    EXPECT_EQ(error.detail(), *c.detail);
    EXPECT_STREQ(error.what(), "Orvale sent something this version can't read.");
  }
  // Without the key the decoder's own description is kept, not the URL sentence.
  TestClient t;
  // A missing key leaves the decoder's own detail naming authorize_url, not the URL check's
  // sentence.
  t.transport->reply(200, R"({"url":"https://x.test"})");
  auto error = localImportFailure([&] { t.client.connectZotero("desktop"); });
  EXPECT_EQ(error.kind(), OrvaleAPIError::Case::decoding);
  EXPECT_THAT(error.detail(), ::testing::HasSubstr("authorize_url"));
  EXPECT_THAT(error.detail(), ::testing::Not(::testing::HasSubstr("is not a URL")));
}

TEST(LocalImportReplies, ProjectRepliesMustBeConnectionObjects) {
  TestClient t;
  // A 201 is accepted as success for creation.
  t.transport->reply(201, R"({"id":"p1","name":"Thesis","hosted":true,"slug":"thesis","is_default":false})");
  auto row = t.client.createProject("Thesis", "thesis");
  EXPECT_EQ(row.id, "p1");
  EXPECT_EQ(row.slug, "thesis");
  // An array in place of a connection object fails as decoding.
  t.transport->reply(200, R"([{"id":"p1"}])");
  EXPECT_EQ(localImportFailure([&] { t.client.updateProject("p1", "X"); }).kind(), OrvaleAPIError::Case::decoding);
}

}  // namespace
}  // namespace orvale::api
