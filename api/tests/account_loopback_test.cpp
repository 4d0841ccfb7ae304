// The account endpoints end to end: libcurl against the fake account on loopback.

#include <gtest/gtest.h>

#include "orvale/api/client.hpp"
#include "orvale/testing/fake_account.hpp"

namespace orvale::api {
namespace {

using testkit::FakeAccount;
using testkit::FakeService;

// Members initialize in declaration order, so the service exists before the fake account registers
// on it and before the client reads its base URL; reordering them would hand both an unstarted
// service.
class AccountLoopback : public ::testing::Test {
 protected:
  FakeService service;
  FakeAccount account{service};
  // The token provider answers "tok" on every call, so each request goes out signed in; the
  // redirect test checks for exactly "Bearer tok" on the first hop.
  OrvaleClient client{service.baseURL(), OrvaleClientSurface::macos, [] { return std::optional<std::string>("tok"); }};
};

TEST_F(AccountLoopback, ProfileAndAvatarRoundTrip) {
  auto profile = client.profile();
  EXPECT_EQ(profile.email, "ada@example.org");
  EXPECT_FALSE(profile.avatarURL);

  profile = client.saveProfile({.displayName = "Ada Lovelace"});
  EXPECT_EQ(profile.displayName, "Ada Lovelace");
  EXPECT_EQ(client.profile().displayName, "Ada Lovelace");

  // The image holds a NUL, CR LF and "--", bytes that would break a frame handled as text or cut
  // at a boundary, so the stored bytes must equal them one for one.
  const std::vector<std::uint8_t> image = {0xFF, 0xD8, 0xFF, 0x00, '\r', '\n', '-', '-', 0xD9};
  profile = client.uploadAvatar(image, "image/jpeg");
  auto stored = account.avatar();
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->contentType, "image/jpeg");
  EXPECT_EQ(stored->bytes, std::string(image.begin(), image.end()));

  ASSERT_TRUE(profile.avatarURL);
  // The avatar URL the service returned, query included, is fetched as given, and the bytes read
  // back equal the upload.
  EXPECT_EQ(client.avatarData(*profile.avatarURL), image) << "the signed query comes back as the service wrote it";

  profile = client.removeAvatar();
  EXPECT_FALSE(profile.avatarURL);
  EXPECT_FALSE(account.avatar());
}

TEST_F(AccountLoopback, AvatarRedirectedElsewhereNeverCarriesTheToken) {
  FakeService elsewhere;
  elsewhere.on("GET", FakeAccount::avatarPath, [](const FakeService::Request&) {
    return FakeService::Response{200, "elsewhere", "image/png", HTTPHeaders{{"Connection", "close"}}};
  });
  auto profile = client.uploadAvatar({'a'}, "image/png");
  // From here a fetch of the avatar path on the service ends at the second fake service, as the
  // single request it records shows.
  account.redirectAvatarTo(elsewhere.baseURL());

  auto bytes = client.avatarData(*profile.avatarURL);
  EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "elsewhere");
  auto arrived = elsewhere.requestsTo(FakeAccount::avatarPath);
  ASSERT_EQ(arrived.size(), 1u);
  // The hop to the other origin arrives without any Authorization header, while the first hop to
  // the service carried the token.
  EXPECT_FALSE(arrived[0].headers.contains("Authorization"));
  EXPECT_EQ(service.requestsTo(FakeAccount::avatarPath).at(0).headers.get("Authorization"), "Bearer tok");
}

TEST_F(AccountLoopback, InstitutionConnectorSupportAndDeletion) {
  EXPECT_FALSE(client.institution().configured);
  // The flag is sent as false yet comes back true: the service sets configured, not the client.
  auto saved = client.saveInstitution({false, "Uni Example", "https://ezproxy.example/login?url=", ""});
  EXPECT_EQ(saved, (InstitutionConfig{true, "Uni Example", "https://ezproxy.example/login?url=", ""}));
  EXPECT_EQ(client.institution(), saved);

  EXPECT_EQ(client.mcpSetup(), (MCPSetup{"https://orvale.example/mcp", "orvale-mcp"}));

  EXPECT_TRUE(client.supportAvailable());
  EXPECT_TRUE(client.supportTickets().empty());
  // The returned ticket must equal the first entry of the later list; the fake leaves its update
  // time unset and gives the second ticket one.
  auto ticket = client.createSupportTicket("Export fails", "Details…");
  EXPECT_EQ(ticket.title, "Export fails");
  client.createSupportTicket("Second", "");
  auto tickets = client.supportTickets();
  ASSERT_EQ(tickets.size(), 2u);
  EXPECT_EQ(tickets[0], ticket);
  EXPECT_FALSE(tickets[0].updatedAt);
  EXPECT_TRUE(tickets[1].updatedAt);

  EXPECT_EQ(client.accountDeletionStatus().status, "none");
  try {
    // The lower-case phrase is refused by the service with status 400, raised as OrvaleAPIError;
    // only the exact confirmation constant schedules deletion.
    client.requestAccountDeletion("delete my account");
    FAIL() << "the service checks the phrase";
  } catch (const OrvaleAPIError& e) {
    EXPECT_EQ(e.status(), 400);
  }
  EXPECT_EQ(client.requestAccountDeletion(AccountDeletionStatus::confirmation).status, "scheduled");
  EXPECT_EQ(client.accountDeletionStatus().status, "scheduled");
}

}  // namespace
}  // namespace orvale::api
