#pragma once

// The signed-in user's account as the service reports it: the profile, the institution's proxy
// settings, the connector setup for MCP clients, support tickets and the account's deletion.
// Every text stays the text the service sends; the client interprets none of them.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "orvale/api/json_coding_fwd.hpp"

namespace orvale::api {

// The user's profile. Lenient: every key may be missing or null ("" or none); a value of another
// type still fails. Encodes "email", "display_name" and "bio_markdown" always, the rest when set.
struct Profile {
  std::string email{};
  std::string displayName{};
  std::optional<std::string> handle{};
  std::string bioMarkdown{};
  std::optional<std::string> avatarURL{};
  std::optional<std::string> publicAvatarURL{};
  // Whether the profile is kept in step with the identity server.
  std::optional<bool> keycloakSynced{};

  static Profile decode(const JSONObjectReader& r);
  void encode(JSONObjectWriter& w) const;
  bool operator==(const Profile&) const = default;
};

// The fields of a profile a caller may change. Only set fields are sent, never a null; an empty
// string is a value and is sent.
struct ProfileChanges {
  std::optional<std::string> displayName{};
  std::optional<std::string> bioMarkdown{};
  std::optional<std::string> handle{};

  // No field set; a field holding "" counts as set.
  bool isEmpty() const { return !displayName && !bioMarkdown && !handle; }

  void encode(JSONObjectWriter& w) const;
  bool operator==(const ProfileChanges&) const = default;
};

// The institution's settings: its name and the base addresses of its EZproxy and its OpenURL
// resolver. Strict.
struct InstitutionConfig {
  bool configured = false;
  std::string institutionName{};
  std::string ezproxyBase{};
  std::string openurlBase{};

  static InstitutionConfig decode(const JSONObjectReader& r);
  void encode(JSONObjectWriter& w) const;
  bool operator==(const InstitutionConfig&) const = default;
};

// What an MCP client needs to connect: the endpoint's address and the OAuth client id. Strict.
struct MCPSetup {
  std::string mcpURL{};
  std::string oauthClientID{};

  static MCPSetup decode(const JSONObjectReader& r);
  void encode(JSONObjectWriter& w) const;
  bool operator==(const MCPSetup&) const = default;
};

// One support ticket, identified by its id. Strict apart from updatedAt.
struct SupportTicket {
  std::int64_t id = 0;
  std::string number{};
  std::string title{};
  std::string state{};
  std::optional<std::string> updatedAt{};
  std::string url{};

  static SupportTicket decode(const JSONObjectReader& r);
  void encode(JSONObjectWriter& w) const;
  bool operator==(const SupportTicket&) const = default;
};

// The state of the account's deletion, as the service names it. Strict.
struct AccountDeletionStatus {
  // The phrase a deletion request carries; the service, not the client, checks it.
  static constexpr std::string_view confirmation = "DELETE MY ACCOUNT";

  std::string status{};

  static AccountDeletionStatus decode(const JSONObjectReader& r);
  void encode(JSONObjectWriter& w) const;
  bool operator==(const AccountDeletionStatus&) const = default;
};

}  // namespace orvale::api
