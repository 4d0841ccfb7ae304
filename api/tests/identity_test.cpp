/*
 * Tests the signed-in user's identity reply and the endpoint that fetches it. WhoAmI and
 * ConnectionRow are decoded from and encoded to JSON through the shared coding kit. Decoding is
 * lenient about absent or null fields but strict about wrong types. The tests also cover how
 * projects are picked from connections and the two ConnectionRow checks, canWrite and isSource.
 * Last, whoAmI is driven through a test client whose fake transport records each request and plays
 * back a queued reply.
 */
#include <gtest/gtest.h>

#include "orvale/api/client.hpp"
#include "orvale/api/json_coding.hpp"
#include "orvale/testing/test_client.hpp"

namespace orvale::api {
namespace {

// Only id, hosted and isDefault are set; every other field keeps its default, so an expected row
// equals a decoded one whose reply left those fields out.
ConnectionRow row(std::string id, bool hosted, bool isDefault = false) {
  ConnectionRow r;
  r.id = std::move(id);
  r.hosted = hosted;
  r.isDefault = isDefault;
  return r;
}

// Unknown keys such as "extra" are ignored. A connection given only an id, or with its fields
// null, decodes to the same row as one with them absent: hosted false, texts unset.
TEST(WhoAmI, DecodesFullAndMinimalReplies) {
  const WhoAmI full = decodeJSON<WhoAmI>(R"({
    "email": "ada@example.org", "is_admin": true, "display_name": "Ada", "avatar_url": "https://x/a.png",
    "connections": [
      {"id": "p1", "name": "Letters", "hosted": true, "is_default": true, "slug": "letters",
       "import_complete": true, "collection_key": "C1", "intended_project_id": "p9",
       "organisation": {"id": "o1", "name": "Archive", "handle": "arch"}, "role": "viewer", "extra": [1]},
      {"id": "z1"},
      {"id": "z2", "name": null, "hosted": null, "slug": null, "organisation": null, "role": null}
    ]})");
  ConnectionRow first = row("p1", true, true);
  first.name = "Letters";
  first.slug = "letters";
  first.importComplete = true;
  first.collectionKey = "C1";
  first.intendedProjectId = "p9";
  first.organisation = OrganisationRef{"o1", "Archive", "arch"};
  first.role = "viewer";
  // The aggregate order is email, connections, is_admin, display name, avatar URL.
  EXPECT_EQ(full,
            (WhoAmI{"ada@example.org", {first, row("z1", false), row("z2", false)}, true, "Ada", "https://x/a.png"}));

  // Both an empty object and an object whose every field is null give a default-constructed
  // WhoAmI.
  for (const char* minimal :
       {"{}", R"({"email":null,"connections":null,"is_admin":null,"display_name":null,"avatar_url":null})"})
    EXPECT_EQ(decodeJSON<WhoAmI>(minimal), WhoAmI{}) << minimal;
}

// A wrong type fails rather than falling back to a default. The number 1 is not a boolean, and a
// connection needs a string id. An organisation also fails without its handle, and the top level
// must be an object.
TEST(WhoAmI, WrongTypesAndMissingIdsFail) {
  for (const char* bad : {
           R"({"email": 5})",
           R"({"is_admin": "yes"})",
           R"({"is_admin": 1})",
           R"({"connections": {}})",
           R"({"connections": [{"name": "no id"}]})",
           R"({"connections": [{"id": null}]})",
           R"({"connections": [{"id": 7}]})",
           R"({"connections": [{"id": "a", "hosted": "true"}]})",
           R"({"connections": [{"id": "a", "role": 1}]})",
           R"({"connections": [{"id": "a", "organisation": {"id": "o", "name": "n"}}]})",
           R"([])",
       })
    EXPECT_THROW(decodeJSON<WhoAmI>(bad), DecodingError) << bad;
}

// Keys follow the order of the wire fields, not of the struct. Absent optional texts are left out,
// but name is always written, as "" when unset, and so are hosted, is_default, import_complete and
// is_admin.
TEST(WhoAmI, EncodesInWireOrderLeavingOutAbsentTexts) {
  ConnectionRow full = row("p1", true, true);
  full.name = "Letters";
  full.slug = "s";
  full.organisation = OrganisationRef{"o", "n", "h"};
  full.role = "owner";
  full.collectionKey = "C";
  full.intendedProjectId = "p9";
  EXPECT_EQ(
      encodeJSON(full),
      R"({"id":"p1","name":"Letters","hosted":true,"slug":"s","organisation":{"id":"o","name":"n","handle":"h"},)"
      R"("role":"owner","is_default":true,"import_complete":false,"collection_key":"C","intended_project_id":"p9"})");
  EXPECT_EQ(
      encodeJSON(WhoAmI{std::nullopt, {row("z", false)}, false, std::nullopt, std::nullopt}),
      R"({"connections":[{"id":"z","name":"","hosted":false,"is_default":false,"import_complete":false}],"is_admin":false})");
  const WhoAmI me{"e", {full}, true, "d", "a"};
  // Encoding a fully set WhoAmI and decoding it again must give back an equal value.
  EXPECT_EQ(decodeJSON<WhoAmI>(encodeJSON(me)), me);
}

// projects() keeps only hosted rows, defaults first and otherwise in input order. B and E are
// dropped for not being hosted, even though E is a default, which leaves C, D, A.
TEST(WhoAmI, ProjectsAreHostedConnectionsDefaultsFirst) {
  const WhoAmI me{std::nullopt,
                  {row("A", true), row("B", false), row("C", true, true), row("D", true, true), row("E", false, true)},
                  false,
                  std::nullopt,
                  std::nullopt};
  std::vector<std::string> ids;
  for (const auto& p : me.projects()) ids.push_back(p.id);
  EXPECT_EQ(ids, (std::vector<std::string>{"C", "D", "A"}));
}

// The comparison is exact and case-sensitive. No role and an empty role both allow writing.
TEST(ConnectionRow, CanWriteUnlessExactlyViewer) {
  const std::vector<std::pair<std::optional<std::string>, bool>> cases = {
      {std::nullopt, true}, {"viewer", false}, {"Viewer", true}, {"VIEWER", true}, {"editor", true}, {"", true}};
  for (const auto& [role, expected] : cases) {
    ConnectionRow r = row("x", true);
    r.role = role;
    EXPECT_EQ(r.canWrite(), expected) << role.value_or("(none)");
  }
}

// A hosted row is never a source, and neither is a completed import. An incomplete one with no
// intended project is a source for any id, even "". One with an intended project is a source only
// for that id.
TEST(ConnectionRow, IsSourceForItsIntendedProject) {
  struct Case {
    bool hosted, importComplete;
    std::optional<std::string> intended;
    std::string project;
    bool expected;
  };
  const std::vector<Case> cases = {
      {false, false, std::nullopt, "any", true}, {false, false, std::nullopt, "", true},
      {false, false, "p1", "p1", true},          {false, false, "p1", "p2", false},
      {false, true, std::nullopt, "p1", false},  {true, false, std::nullopt, "p1", false},
      {true, false, "p1", "p1", false},
  };
  for (const Case& c : cases) {
    ConnectionRow r = row("x", c.hosted);
    r.importComplete = c.importComplete;
    r.intendedProjectId = c.intended;
    EXPECT_EQ(r.isSource(c.project), c.expected)
        << c.hosted << c.importComplete << c.intended.value_or("-") << c.project;
  }
}

// The client is built with a default token "tok" and its platform header. A GET carries neither a
// body nor a Content-Type header.
TEST(WhoAmIEndpoint, SendsAnAuthenticatedGet) {
  testkit::TestClient t;
  t.transport->reply(200, R"({"email":"ada@example.org"})");
  EXPECT_EQ(t.client.whoAmI().email, "ada@example.org");
  const HTTPRequest sent = t.transport->lastRequest();
  EXPECT_EQ(sent.method, "GET");
  EXPECT_EQ(sent.url, "https://orvale.test/api/me");
  EXPECT_EQ(sent.headers.get("Authorization"), "Bearer tok");
  EXPECT_EQ(sent.headers.get("X-Orvale-Client"), "macos");
  EXPECT_FALSE(sent.body);
  EXPECT_FALSE(sent.headers.contains("Content-Type"));
  EXPECT_EQ(sent.timeout, 60);
}

TEST(WhoAmIEndpoint, Failures) {
  // Returns the kind of the error whoAmI throws, and records a test failure when the call returns
  // instead.
  auto kindOf = [](testkit::TestClient& t) {
    try {
      t.client.whoAmI();
    } catch (const OrvaleAPIError& e) {
      return e.kind();
    }
    ADD_FAILURE() << "no error";
    return OrvaleAPIError::Case::http;
  };
  testkit::TestClient signedOut;
  signedOut.token.reset();
  // With no token the call fails before anything is sent, so the transport has seen no request.
  EXPECT_EQ(kindOf(signedOut), OrvaleAPIError::Case::notSignedIn);
  EXPECT_EQ(signedOut.transport->requestCount(), 0u);

  testkit::TestClient t;
  // The same client is reused; each reply is queued before its call. A 401 maps to unauthorized,
  // while a 200 whose body cannot be decoded, even an empty one, maps to decoding.
  t.transport->reply(401, R"({"detail":"expired"})");
  EXPECT_EQ(kindOf(t), OrvaleAPIError::Case::unauthorized);
  t.transport->reply(200, R"({"connections":[{"name":"no id"}]})");
  EXPECT_EQ(kindOf(t), OrvaleAPIError::Case::decoding);
  t.transport->reply(200, "");
  EXPECT_EQ(kindOf(t), OrvaleAPIError::Case::decoding);
}

}  // namespace
}  // namespace orvale::api
