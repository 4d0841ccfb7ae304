/*
 * Maps the account models to and from JSON. Each decode reads a reply object by snake_case keys,
 * and each encode writes those same keys back. Keys read with required must be present, keys read
 * with optional become empty optionals when absent, and keys read with defaulted fall back to an
 * empty string. Fields held as optionals are written only when set.
 */
#include "orvale/api/account_models.hpp"

#include "orvale/api/json_coding.hpp"

namespace orvale::api {

// An absent email, display_name or bio_markdown becomes an empty string. As a result, encode later
// writes that field as "" instead of leaving it out.
Profile Profile::decode(const JSONObjectReader& r) {
  return {
      .email = r.defaulted<std::string>("email", ""),
      .displayName = r.defaulted<std::string>("display_name", ""),
      .handle = r.optional<std::string>("handle"),
      .bioMarkdown = r.defaulted<std::string>("bio_markdown", ""),
      .avatarURL = r.optional<std::string>("avatar_url"),
      .publicAvatarURL = r.optional<std::string>("public_avatar_url"),
      .keycloakSynced = r.optional<bool>("keycloak_synced"),
  };
}

void Profile::encode(JSONObjectWriter& w) const {
  w.write("email", email);
  w.write("display_name", displayName);
  w.writeIfPresent("handle", handle);
  w.write("bio_markdown", bioMarkdown);
  w.writeIfPresent("avatar_url", avatarURL);
  w.writeIfPresent("public_avatar_url", publicAvatarURL);
  w.writeIfPresent("keycloak_synced", keycloakSynced);
}

// Writes only the fields that are set, so the PATCH body in saveProfile carries just the changes.
void ProfileChanges::encode(JSONObjectWriter& w) const {
  w.writeIfPresent("display_name", displayName);
  w.writeIfPresent("bio_markdown", bioMarkdown);
  w.writeIfPresent("handle", handle);
}

// Every key is required, so a reply missing any one of them fails to decode as a whole.
InstitutionConfig InstitutionConfig::decode(const JSONObjectReader& r) {
  return {
      .configured = r.required<bool>("configured"),
      .institutionName = r.required<std::string>("institution_name"),
      .ezproxyBase = r.required<std::string>("ezproxy_base"),
      .openurlBase = r.required<std::string>("openurl_base"),
  };
}

void InstitutionConfig::encode(JSONObjectWriter& w) const {
  w.write("configured", configured);
  w.write("institution_name", institutionName);
  w.write("ezproxy_base", ezproxyBase);
  w.write("openurl_base", openurlBase);
}

// Uses positional initialisation: the first member gets mcp_url and the second gets
// oauth_client_id, so reordering the struct's members would swap them.
MCPSetup MCPSetup::decode(const JSONObjectReader& r) {
  return {r.required<std::string>("mcp_url"), r.required<std::string>("oauth_client_id")};
}

void MCPSetup::encode(JSONObjectWriter& w) const {
  w.write("mcp_url", mcpURL);
  w.write("oauth_client_id", oauthClientID);
}

// Only updated_at may be missing; id is read as a 64-bit integer.
SupportTicket SupportTicket::decode(const JSONObjectReader& r) {
  return {
      .id = r.required<std::int64_t>("id"),
      .number = r.required<std::string>("number"),
      .title = r.required<std::string>("title"),
      .state = r.required<std::string>("state"),
      .updatedAt = r.optional<std::string>("updated_at"),
      .url = r.required<std::string>("url"),
  };
}

void SupportTicket::encode(JSONObjectWriter& w) const {
  w.write("id", id);
  w.write("number", number);
  w.write("title", title);
  w.write("state", state);
  w.writeIfPresent("updated_at", updatedAt);
  w.write("url", url);
}

AccountDeletionStatus AccountDeletionStatus::decode(const JSONObjectReader& r) {
  return {r.required<std::string>("status")};
}

void AccountDeletionStatus::encode(JSONObjectWriter& w) const { w.write("status", status); }

}  // namespace orvale::api
