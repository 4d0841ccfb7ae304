// What the account endpoints put on the wire: paths, bodies, the avatar's multipart frame and the
// paths the service hands out for avatar bytes.

#include <gtest/gtest.h>

#include <functional>

#include "orvale/api/client.hpp"
#include "orvale/base/uuid.hpp"
#include "orvale/testing/recording_transport.hpp"
#include "orvale/testing/recording_uploader.hpp"
#include "orvale/testing/scripted_streaming_transport.hpp"

namespace orvale::api {
namespace {

using testkit::RecordingTransport;

constexpr char kAccountBase[] = "https://orvale.test";

// Each fixture owns its own client and recording transport, so requestCount counts only what one
// case sent.
struct AccountFixture {
  std::shared_ptr<RecordingTransport> transport = std::make_shared<RecordingTransport>();
  std::optional<std::string> token = "tok";
  // tokenCalls counts how often the client asks for a token, which lets a test show that a refusal
  // came before the token was fetched.
  int tokenCalls = 0;
  OrvaleClient client{kAccountBase,
                      transport,
                      std::make_shared<testkit::ScriptedStreamingTransport>(),
                      std::make_shared<testkit::RecordingUploader>(),
                      OrvaleClientSurface::macos,
                      [this] {
                        ++tokenCalls;
                        return token;
                      }};
};

std::string accountURL(const std::string& pathAndQuery) { return kAccountBase + pathAndQuery; }

// The boundary of a multipart request, read back from its one Content-Type header.
std::string boundaryOf(const HTTPRequest& request) {
  // The Content-Type headers are counted case-insensitively, so a second one under another casing
  // fails the check.
  int contentTypes = 0;
  for (const auto& [name, value] : request.headers.fields())
    if (equalsIgnoringCase(name, "Content-Type")) ++contentTypes;
  EXPECT_EQ(contentTypes, 1) << "exactly one Content-Type goes out";
  const std::string prefix = "multipart/form-data; boundary=";
  auto type = request.headers.get("Content-Type").value_or("");
  // On a type that is not multipart the failure is recorded and an empty boundary returned, so the
  // caller's comparison fails instead of the test stopping.
  if (!type.starts_with(prefix)) {
    ADD_FAILURE() << "not a multipart type: " << type;
    return {};
  }
  return type.substr(prefix.size());
}

std::string replaceAll(std::string text, const std::string& from, const std::string& to) {
  // The search resumes past the inserted text, so a replacement that itself contains the pattern
  // is not replaced again.
  for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
  return text;
}

// These are minimal replies that decode, so each call in the table returns normally once its
// request has been recorded.
const std::string kAccountProfile = R"({"email":"a@b.c","display_name":"Ada"})";
const std::string kAccountInstitution =
    R"({"configured":true,"institution_name":"Uni","ezproxy_base":"e","openurl_base":"o"})";
const std::string kAccountTicket = R"({"id":1,"number":"1","title":"t","state":"open","url":"u"})";

// One operation per case: the call to make, the method and URL it must use, the exact body and the
// reply the transport gives back.
struct AccountShapeCase {
  std::string name;
  std::function<void(OrvaleClient&)> call;
  std::string method;
  std::string url;
  // The exact body; "{b}" stands for the multipart boundary. None: no body.
  std::optional<std::string> body;
  std::string reply;
};

std::vector<AccountShapeCase> accountShapeCases() {
  // The bytes include a NUL and CR LF, so the frame must copy binary data unchanged.
  const std::vector<std::uint8_t> png = {0x89, 'P', 'N', 'G', 0x00, '\r', '\n'};
  return {
      {"profile", [](OrvaleClient& c) { c.profile(); }, "GET", accountURL("/api/me/profile"), std::nullopt,
       kAccountProfile},
      {"an empty change set is still sent", [](OrvaleClient& c) { c.saveProfile({}); }, "PATCH",
       accountURL("/api/me/profile"), "{}", kAccountProfile},
      {"a change set sends only its set fields",
       [](OrvaleClient& c) { c.saveProfile({.displayName = "", .handle = "h"}); }, "PATCH",
       accountURL("/api/me/profile"), R"({"display_name":"","handle":"h"})", kAccountProfile},
      {"an avatar upload is one multipart part", [png](OrvaleClient& c) { c.uploadAvatar(png, "image/png"); }, "PUT",
       accountURL("/api/me/profile/avatar"),
       "--{b}\r\nContent-Disposition: form-data; name=\"file\"; filename=\"avatar\"\r\nContent-Type: "
       "image/png\r\n\r\n" +
           std::string(png.begin(), png.end()) + "\r\n--{b}--\r\n",
       kAccountProfile},
      {"removing the avatar", [](OrvaleClient& c) { c.removeAvatar(); }, "DELETE", accountURL("/api/me/profile/avatar"),
       std::nullopt, kAccountProfile},
      {"avatar bytes", [](OrvaleClient& c) { c.avatarData("/media/a.png?size=64"); }, "GET",
       accountURL("/media/a.png?size=64"), std::nullopt, "bytes"},
      {"institution", [](OrvaleClient& c) { c.institution(); }, "GET", accountURL("/api/import/institution"),
       std::nullopt, kAccountInstitution},
      {"saving configured settings sends the three texts only",
       [](OrvaleClient& c) {
         // The configured flag is not sent: the body below holds only the three texts and is the
         // same as in the unconfigured case.
         c.saveInstitution({true, "Uni", "", "https://ou/"});
       },
       "PUT", accountURL("/api/import/institution"),
       R"({"institution_name":"Uni","ezproxy_base":"","openurl_base":"https://ou/"})", kAccountInstitution},
      {"saving unconfigured settings sends the same body",
       [](OrvaleClient& c) {
         c.saveInstitution({false, "Uni", "", "https://ou/"});
       },
       "PUT", accountURL("/api/import/institution"),
       R"({"institution_name":"Uni","ezproxy_base":"","openurl_base":"https://ou/"})", kAccountInstitution},
      {"connector setup", [](OrvaleClient& c) { c.mcpSetup(); }, "GET", accountURL("/api/mcp-setup"), std::nullopt,
       R"({"mcp_url":"m","oauth_client_id":"c"})"},
      {"support availability", [](OrvaleClient& c) { c.supportAvailable(); }, "GET",
       accountURL("/api/support/available"), std::nullopt, R"({"available":true})"},
      {"tickets", [](OrvaleClient& c) { c.supportTickets(); }, "GET", accountURL("/api/support/tickets"), std::nullopt,
       R"({"tickets":[]})"},
      {"a ticket with empty texts sends both", [](OrvaleClient& c) { c.createSupportTicket("", ""); }, "POST",
       accountURL("/api/support/tickets"), R"({"subject":"","message":""})", kAccountTicket},
      {"deletion status", [](OrvaleClient& c) { c.accountDeletionStatus(); }, "GET",
       accountURL("/api/account/deletion"), std::nullopt, R"({"status":"none"})"},
      {"a deletion request sends the phrase",
       [](OrvaleClient& c) { c.requestAccountDeletion(AccountDeletionStatus::confirmation); }, "POST",
       accountURL("/api/account/deletion"), R"({"confirmation":"DELETE MY ACCOUNT"})", R"({"status":"scheduled"})"},
      {"any other text is sent unchanged", [](OrvaleClient& c) { c.requestAccountDeletion(" delete my account"); },
       "POST", accountURL("/api/account/deletion"), R"({"confirmation":" delete my account"})", R"({"status":"none"})"},
      {"the empty text too", [](OrvaleClient& c) { c.requestAccountDeletion(""); }, "POST",
       accountURL("/api/account/deletion"), R"({"confirmation":""})", R"({"status":"none"})"},
  };
}

TEST(AccountRequests, EveryOperationSendsItsShape) {
  for (const auto& c : accountShapeCases()) {
    SCOPED_TRACE(c.name);
    // A fresh fixture per case keeps the request count at exactly this case's one request.
    AccountFixture f;
    f.transport->reply(200, c.reply);
    ASSERT_NO_THROW(c.call(f.client));
    ASSERT_EQ(f.transport->requestCount(), 1u);
    auto sent = f.transport->lastRequest();
    EXPECT_EQ(sent.method, c.method);
    EXPECT_EQ(sent.url, c.url);
    // Every account operation uses a 60-second timeout and carries both the bearer token and the
    // client surface header.
    EXPECT_EQ(sent.timeout, 60);
    EXPECT_EQ(sent.headers.get("Authorization"), "Bearer tok");
    EXPECT_EQ(sent.headers.get("X-Orvale-Client"), "macos");
    // Three body kinds: none, with no Content-Type at all; multipart, checked after the boundary
    // is read back from its header; and JSON, which must say application/json.
    if (!c.body) {
      EXPECT_FALSE(sent.body);
      EXPECT_FALSE(sent.headers.contains("Content-Type"));
    } else if (c.body->find("{b}") != std::string::npos) {
      EXPECT_EQ(sent.body, replaceAll(*c.body, "{b}", boundaryOf(sent)));
    } else {
      EXPECT_EQ(sent.body, c.body);
      EXPECT_EQ(sent.headers.get("Content-Type"), "application/json");
    }
  }
}

TEST(AccountRequests, RepliesAreDecodedAndEnvelopesUnwrapped) {
  AccountFixture f;
  f.transport->reply(200, R"({"email":"a@b.c","display_name":null,"keycloak_synced":false})");
  // A null display name decodes to empty, and keycloakSynced false is kept rather than dropped.
  EXPECT_EQ(f.client.saveProfile({}), (Profile{.email = "a@b.c", .keycloakSynced = false}));

  f.transport->reply(200, R"({"configured":false,"institution_name":"Uni","ezproxy_base":"e","openurl_base":"o"})");
  // The result reports the service's configured flag, not the true that was sent.
  EXPECT_FALSE(f.client.saveInstitution({true, "Uni", "e", "o"}).configured) << "configured is the service's";

  f.transport->reply(200, R"({"available":false})");
  // The availability envelope is unwrapped to its boolean, and the ticket list to its array in the
  // service's order.
  EXPECT_FALSE(f.client.supportAvailable());

  f.transport->reply(200, R"({"tickets":[{"id":2,"number":"2","title":"b","state":"s","url":"u"},)"
                          R"({"id":1,"number":"1","title":"a","state":"s","updated_at":"t","url":"u"}]})");
  auto tickets = f.client.supportTickets();
  ASSERT_EQ(tickets.size(), 2u);
  EXPECT_EQ(tickets[0].id, 2) << "the service's order is kept";
  EXPECT_EQ(tickets[1].updatedAt, "t");
}

// Even with status 200, a wrong envelope, one bad ticket in the list, an empty body or a missing
// status raises OrvaleAPIError of kind decoding.
TEST(AccountRequests, MalformedEnvelopesFailAsDecodingErrors) {
  struct Case {
    std::string name;
    std::function<void(OrvaleClient&)> call;
    std::string reply;
  };
  auto available = [](OrvaleClient& c) { c.supportAvailable(); };
  auto tickets = [](OrvaleClient& c) { c.supportTickets(); };
  const std::vector<Case> cases = {
      {"availability {}", available, "{}"},
      {"availability null", available, R"({"available":null})"},
      {"availability as text", available, R"({"available":"false"})"},
      {"tickets as a bare array", tickets, "[]"},
      {"tickets without the envelope", tickets, R"({"items":[]})"},
      {"one ticket with a string id fails the list", tickets,
       R"({"tickets":[{"id":1,"number":"1","title":"a","state":"s","url":"u"},)"
       R"({"id":"2","number":"2","title":"b","state":"s","url":"u"}]})"},
      {"an empty profile body", [](OrvaleClient& c) { c.profile(); }, ""},
      {"a deletion status without status", [](OrvaleClient& c) { c.accountDeletionStatus(); }, "{}"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    AccountFixture f;
    f.transport->reply(200, c.reply);
    try {
      c.call(f.client);
      ADD_FAILURE() << "expected a decoding error";
    } catch (const OrvaleAPIError& e) {
      EXPECT_EQ(e.kind(), OrvaleAPIError::Case::decoding);
    }
  }
}

// With no token the call fails as notSignedIn and the transport never sees a request.
TEST(AccountRequests, WithoutATokenNothingIsSent) {
  AccountFixture f;
  f.token = std::nullopt;
  try {
    f.client.profile();
    FAIL() << "expected notSignedIn";
  } catch (const OrvaleAPIError& e) {
    EXPECT_EQ(e.kind(), OrvaleAPIError::Case::notSignedIn);
  }
  EXPECT_EQ(f.transport->requestCount(), 0u);
}

// --- the avatar's multipart frame ---

std::string sentAvatarFrame(AccountFixture& f, const std::vector<std::uint8_t>& image, std::string_view type) {
  // The reply is queued before the call; the sent body, or empty if none was sent, is returned for
  // byte comparison.
  f.transport->reply(200, kAccountProfile);
  f.client.uploadAvatar(image, type);
  return f.transport->lastRequest().body.value_or("");
}

TEST(AccountAvatarUpload, FrameIsExactByteForByte) {
  struct Case {
    std::string name;
    std::vector<std::uint8_t> image;
    std::string contentType;
    std::string frameAfterBoundary;  // everything after the first "--" boundary CR LF, "{b}" for the boundary
  };
  const std::vector<Case> cases = {
      {"empty image bytes still send the whole frame",
       {},
       "image/jpeg",
       "Content-Disposition: form-data; name=\"file\"; filename=\"avatar\"\r\nContent-Type: image/jpeg\r\n\r\n"
       "\r\n--{b}--\r\n"},
      {"an empty content type is copied as it is",
       {'x'},
       "",
       "Content-Disposition: form-data; name=\"file\"; filename=\"avatar\"\r\nContent-Type: \r\n\r\nx\r\n--{b}--\r\n"},
      {"the file name stays avatar whatever the type",
       {0, 0xFF},
       "image/heic; x=\"y\"",
       std::string("Content-Disposition: form-data; name=\"file\"; filename=\"avatar\"\r\n"
                   "Content-Type: image/heic; x=\"y\"\r\n\r\n") +
           std::string("\0\xFF", 2) + "\r\n--{b}--\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    AccountFixture f;
    std::string body = sentAvatarFrame(f, c.image, c.contentType);
    std::string boundary = boundaryOf(f.transport->lastRequest());
    // The frame opens with "--", the boundary and CR LF, and the rest must match once each "{b}"
    // is replaced.
    EXPECT_EQ(body, "--" + boundary + "\r\n" + replaceAll(c.frameAfterBoundary, "{b}", boundary));
  }
}

// The boundary is "orvale-" and a UUID; parsing it and printing it back must give the same text,
// so it is upper case.
TEST(AccountAvatarUpload, BoundaryIsAFreshUpperCaseVersionFourUUID) {
  AccountFixture f;
  sentAvatarFrame(f, {'a'}, "image/png");
  std::string first = boundaryOf(f.transport->lastRequest());
  sentAvatarFrame(f, {'a'}, "image/png");
  std::string second = boundaryOf(f.transport->lastRequest());
  // Two uploads get different boundaries, so a boundary is made fresh per request.
  EXPECT_NE(first, second);
  for (const auto& boundary : {first, second}) {
    ASSERT_TRUE(boundary.starts_with("orvale-")) << boundary;
    std::string text = boundary.substr(7);
    auto uuid = base::UUID::parse(text);
    ASSERT_TRUE(uuid) << text;
    EXPECT_EQ(uuid->uuidString(), text) << "upper case";
    // In the 8-4-4-4-12 form, index 14 is the first digit of the third group, the version, which
    // must be 4.
    EXPECT_EQ(text[14], '4') << "version 4";
  }
}

// A CR, LF or NUL in the content type is refused with InvalidRequestError and a fixed sentence,
// before the token is fetched or anything is sent.
TEST(AccountAvatarUpload, ContentTypeWithALineBreakOrNULIsRefusedBeforeTheToken) {
  const std::string lineBreak = "The value of the header Content-Type holds a line break and cannot be sent.";
  const std::string nul = "The value of the header Content-Type holds a NUL character and cannot be sent.";
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"image/png\r\nX-Evil: 1", lineBreak},
      {"image/png\n", lineBreak},
      {std::string("image/png\0", 10), nul},
      {std::string("image/\0png\r", 11), lineBreak},
  };
  for (const auto& [type, sentence] : cases) {
    SCOPED_TRACE(sentence);
    AccountFixture f;
    try {
      f.client.uploadAvatar({'a'}, type);
      ADD_FAILURE() << "expected a refusal";
    } catch (const InvalidRequestError& e) {
      EXPECT_EQ(std::string(e.what()), sentence);
    }
    EXPECT_EQ(f.tokenCalls, 0);
    EXPECT_EQ(f.transport->requestCount(), 0u);
  }
}

// --- avatar bytes from a path the service handed out ---

TEST(AccountAvatarData, PathsStayOnTheAPIOriginWithTheirQuery) {
  struct Case {
    std::string path;
    std::string url;
  };
  // A "?" with no query is dropped; a later "?" in the query becomes %3F; "&&" collapses to "&";
  // "%7e" decodes to "~"; a missing leading slash is added; a full URL becomes a path on the API
  // host; anything from the first "#" is dropped; a "%" not followed by two hex digits becomes
  // %25, so "/50%" gives "/50%25".
  const std::vector<Case> cases = {
      {"/media/a.png?size=64&v=2", "/media/a.png?size=64&v=2"},
      {"/media/a.png", "/media/a.png"},
      {"/media/a.png?", "/media/a.png"},
      {"/a?b?c", "/a?b%3Fc"},
      {"/a.png?sig=a+b", "/a.png?sig=a+b"},
      {"/a.png?sig=a%2Bb", "/a.png?sig=a%2Bb"},
      {"/a.png?q=%7e%20x&&flag", "/a.png?q=~%20x&flag"},
      {"/a%2Fb.png", "/a%2Fb.png"},
      {"media/a.png", "/media/a.png"},
      {"/a b#c.png", "/a%20b"},
      {"https://elsewhere.example/a.png", "/https://elsewhere.example/a.png"},
      {"@elsewhere.example/a", "/@elsewhere.example/a"},
      {"/..a/b.", "/..a/b."},
      {"/a.png?v=2#top", "/a.png?v=2"},
      {"/a.png?v=2#x=1&y=2", "/a.png?v=2"},
      {"/a.png?#v=2", "/a.png"},
      // A fragment begins at the first "#", before the "?" too; a "%" that begins no escape is
      // a character, while the escapes the service wrote pass as they are.
      {"/a#b.png?v=2#c", "/a"},
      {"c+1&x=y#z%", "/c+1&x=y"},
      {"/media/#top", "/media/"},
      {"/50%", "/50%25"},
      {"/a%zz.png", "/a%25zz.png"},
      {"/a%2.png", "/a%252.png"},
      {"/%%41", "/%25%41"},
      {"/a%c3%a9%2F.png?v=%", "/a%c3%a9%2F.png?v=%25"},
      {"/c+1&x=y%z?q=1#%", "/c+1&x=y%25z?q=1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    AccountFixture f;
    f.transport->reply(200, "x");
    f.client.avatarData(c.path);
    auto sent = f.transport->lastRequest();
    EXPECT_EQ(sent.url, accountURL(c.url));
    // Whatever the path held, including a scheme and host, the request stays on orvale.test.
    EXPECT_EQ(parseURL(sent.url)->host, "orvale.test");
    EXPECT_EQ(sent.method, "GET");
    EXPECT_FALSE(sent.body);
    EXPECT_EQ(sent.headers.get("Authorization"), "Bearer tok");
  }
}

// Empty paths, paths that are only a query or a fragment, and paths with a "." or ".." segment,
// even written as %2E or %2e, are refused before the token is asked for or a request is sent,
// while "/..a/b." passes because its dots sit inside names.
TEST(AccountAvatarData, UnusablePathsFailBeforeAnythingIsSent) {
  for (std::string path : {"", "?", "?x=1", "/a/../b", "/a/%2E%2e/b", "/./a", "/a/.", "..", "/%2e?x=1", "/a/..?#x",
                           "#x", "#/a?b=1", "/..#x"}) {
    SCOPED_TRACE(path);
    AccountFixture f;
    EXPECT_THROW(f.client.avatarData(path), InvalidRequestError);
    EXPECT_EQ(f.tokenCalls, 0);
    EXPECT_EQ(f.transport->requestCount(), 0u);
  }
}

TEST(AccountAvatarData, BytesComeBackAsTheyAreAndFailuresMapAsUsual) {
  AccountFixture f;
  // The length is given explicitly because the bytes hold a NUL that would otherwise end the
  // string early.
  const std::string binary("\x89PNG\0\r\n\xFF", 8);
  f.transport->reply(200, binary, {{"Content-Type", "text/html"}});
  // The bytes come back unchanged even under a text/html type; an empty body gives an empty
  // vector, and status 404 maps to an http error carrying that status.
  EXPECT_EQ(f.client.avatarData("/a.png"), std::vector<std::uint8_t>(binary.begin(), binary.end()));
  f.transport->reply(200, "");
  EXPECT_TRUE(f.client.avatarData("/a.png").empty());
  f.transport->reply(404, "gone");
  try {
    f.client.avatarData("/a.png");
    FAIL() << "expected http";
  } catch (const OrvaleAPIError& e) {
    EXPECT_EQ(e.kind(), OrvaleAPIError::Case::http);
    EXPECT_EQ(e.status(), 404);
  }
}

}  // namespace
}  // namespace orvale::api
