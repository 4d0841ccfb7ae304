// Decoding and encoding of the account's models: the lenient profile, the change set, and the
// strict institution, connector, ticket and deletion records.

#include <gtest/gtest.h>

#include "decoding_table.hpp"
#include "orvale/api/account_models.hpp"
#include "orvale/api/json_coding.hpp"

namespace orvale::api {
namespace {

using tests::DecodeCase;
using tests::expectDecoding;
using tests::expectRequiredKeys;

// Missing keys and nulls fall back to defaults and unknown keys are ignored, but a value of the
// wrong JSON type fails the whole decode, which the cases mark as nullopt.
TEST(AccountProfile, DecodesLenientlyButNeverCoercesTypes) {
  // Positional order is email, display name, handle, biography, avatar URL, public avatar URL,
  // keycloakSynced, matching the every-field case below.
  Profile full{"a@b.c", "Ada", "ada", "*hi*", "/media/a.png?v=1", "https://x/a.png", true};
  expectDecoding<Profile>({
      {"an empty object gives the defaults", "{}", Profile{}},
      {"nulls give the defaults",
       R"({"email":null,"display_name":null,"handle":null,"bio_markdown":null,"avatar_url":null,)"
       R"("public_avatar_url":null,"keycloak_synced":null})",
       Profile{}},
      {"a null display name reads as empty", R"({"email":"a@b.c","display_name":null})", Profile{.email = "a@b.c"}},
      {"every field",
       R"({"email":"a@b.c","display_name":"Ada","handle":"ada","bio_markdown":"*hi*","avatar_url":"/media/a.png?v=1",)"
       R"("public_avatar_url":"https://x/a.png","keycloak_synced":true,"unknown":[1]})",
       full},
      {"keycloak_synced false is kept", R"({"keycloak_synced":false})", Profile{.keycloakSynced = false}},
      {"a number for email fails", R"({"email":5})", std::nullopt},
      {"a string for keycloak_synced fails", R"({"keycloak_synced":"true"})", std::nullopt},
      {"a number for the handle fails", R"({"handle":1})", std::nullopt},
      {"a bare array fails", "[]", std::nullopt},
  });
}

TEST(AccountProfile, EncodesThreeKeysAlwaysAndTheRestWhenSet) {
  // Email, display name and biography are written even when empty; the optional fields are left
  // out when unset.
  EXPECT_EQ(encodeJSON(Profile{}), R"({"email":"","display_name":"","bio_markdown":""})");
  Profile full{"a@b.c", "Ada", "ada", "", "/a", "/b", false};
  // keycloak_synced false is still written, so an optional is encoded by being set, not by being
  // true; an empty biography stays as "".
  EXPECT_EQ(encodeJSON(full),
            R"({"email":"a@b.c","display_name":"Ada","handle":"ada","bio_markdown":"","avatar_url":"/a",)"
            R"("public_avatar_url":"/b","keycloak_synced":false})");
  // Encoding then decoding gives back an equal profile, empty biography and false flag included.
  EXPECT_EQ(decodeJSON<Profile>(encodeJSON(full)), full);
}

// Each change is an optional: an empty string is a set value and is sent, and isEmpty holds only
// when no field is set.
TEST(AccountProfileChanges, EncodesSetFieldsOnlyAndCountsEmptyTextAsSet) {
  struct Case {
    std::string name;
    ProfileChanges changes;
    std::string json;
    bool empty;
  };
  const std::vector<Case> cases = {
      {"nothing set", {}, "{}", true},
      {"an empty biography is a value", {.bioMarkdown = ""}, R"({"bio_markdown":""})", false},
      {"an empty display name is a value", {.displayName = ""}, R"({"display_name":""})", false},
      {"only the handle", {.handle = "ada"}, R"({"handle":"ada"})", false},
      {"all three in key order",
       {"Ada", "bio", "ada"},
       R"({"display_name":"Ada","bio_markdown":"bio","handle":"ada"})",
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(encodeJSON(c.changes), c.json);
    EXPECT_EQ(c.changes.isEmpty(), c.empty);
  }
}

TEST(AccountInstitution, IsStrict) {
  const std::string valid =
      R"({"configured":true,"institution_name":"Uni","ezproxy_base":"https://ez/","openurl_base":"https://ou/"})";
  // The shared helper is given this valid object and the keys that must be present; the update
  // time is not among the ticket's keys further down.
  expectRequiredKeys<InstitutionConfig>(valid, {"configured", "institution_name", "ezproxy_base", "openurl_base"});
  expectDecoding<InstitutionConfig>({
      {"every field", valid, InstitutionConfig{true, "Uni", "https://ez/", "https://ou/"}},
      {"empty strings decode", R"({"configured":false,"institution_name":"","ezproxy_base":"","openurl_base":""})",
       InstitutionConfig{}},
      {"a string for configured fails",
       R"({"configured":"yes","institution_name":"","ezproxy_base":"","openurl_base":""})", std::nullopt},
  });
}

TEST(AccountConnectorSetup, IsStrict) {
  expectRequiredKeys<MCPSetup>(R"({"mcp_url":"https://s/mcp","oauth_client_id":"cid"})",
                               {"mcp_url", "oauth_client_id"});
  expectDecoding<MCPSetup>({
      {"both fields", R"({"mcp_url":"https://s/mcp","oauth_client_id":"cid"})", MCPSetup{"https://s/mcp", "cid"}},
      {"without the client id", R"({"mcp_url":"https://s/mcp"})", std::nullopt},
  });
}

TEST(AccountSupportTicket, IsStrictApartFromTheUpdateTime) {
  const std::string valid =
      R"({"id":7,"number":"T-7","title":"Help","state":"open","updated_at":"2026-01-01","url":"https://s/t/7"})";
  expectRequiredKeys<SupportTicket>(valid, {"id", "number", "title", "state", "url"});
  expectDecoding<SupportTicket>({
      {"every field", valid, SupportTicket{7, "T-7", "Help", "open", "2026-01-01", "https://s/t/7"}},
      {"without updated_at", R"({"id":7,"number":"T-7","title":"Help","state":"open","url":"u"})",
       SupportTicket{7, "T-7", "Help", "open", std::nullopt, "u"}},
      {"an integral id written with a fraction", R"({"id":7.0,"number":"","title":"","state":"","url":""})",
       SupportTicket{.id = 7}},
      {"a string id fails", R"({"id":"7","number":"T-7","title":"Help","state":"open","url":"u"})", std::nullopt},
      {"a fractional id fails", R"({"id":7.5,"number":"T-7","title":"Help","state":"open","url":"u"})", std::nullopt},
  });
  SupportTicket ticket{7, "T-7", "Help", "open", std::nullopt, "u"};
  // An unset update time is left out of the encoding, and the keys keep the order id, number,
  // title, state, url.
  EXPECT_EQ(encodeJSON(ticket), R"({"id":7,"number":"T-7","title":"Help","state":"open","url":"u"})");
}

TEST(AccountDeletion, StatusIsRequiredAndThePhraseIsFixed) {
  expectDecoding<AccountDeletionStatus>({
      {"a status", R"({"status":"scheduled"})", AccountDeletionStatus{"scheduled"}},
      {"without status", "{}", std::nullopt},
      {"a null status", R"({"status":null})", std::nullopt},
  });
  // The fixed phrase the deletion request must carry, upper case and without padding.
  EXPECT_EQ(AccountDeletionStatus::confirmation, "DELETE MY ACCOUNT");
}

}  // namespace
}  // namespace orvale::api
