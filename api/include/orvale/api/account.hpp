#pragma once

// The signed-in user's account: the profile and its avatar, the institution settings, the
// connector setup, support tickets and the account's deletion. Each call sends one request with
// the user's token and keeps no state of its own.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "orvale/api/account_models.hpp"

namespace orvale::api {

class OrvaleClient;

class AccountEndpoints {
 public:
  // --- profile and avatar ---

  Profile profile();
  // Sends the changes as they are, an empty set as {}; returns the profile the service answers with.
  Profile saveProfile(const ProfileChanges& changes);
  // Replaces the avatar with the image, sent as a multipart form. The content type is copied into
  // the form as given (the empty one too); one holding CR, LF or NUL is refused with
  // InvalidRequestError before the token is asked.
  Profile uploadAvatar(const std::vector<std::uint8_t>& imageData, std::string_view contentType);
  Profile removeAvatar();
  // The bytes at a path the service handed out (an avatar's address), optionally with a query,
  // always fetched from the API origin: an absolute URL becomes a path there. A fragment after the
  // query is not sent. Throws InvalidRequestError before anything is sent when the text has no
  // path or a "." or ".." segment.
  std::vector<std::uint8_t> avatarData(std::string_view path);

  // --- institution, connector setup, support, deletion ---

  InstitutionConfig institution();
  // Sends the three texts; `configured` is the service's and is not sent.
  InstitutionConfig saveInstitution(const InstitutionConfig& config);
  MCPSetup mcpSetup();
  bool supportAvailable();
  std::vector<SupportTicket> supportTickets();
  SupportTicket createSupportTicket(const std::string& subject, const std::string& message);
  AccountDeletionStatus accountDeletionStatus();
  // Sends the text unchanged; the service checks it against AccountDeletionStatus::confirmation.
  AccountDeletionStatus requestAccountDeletion(std::string_view confirmation);

 private:
  OrvaleClient& client();
};

}  // namespace orvale::api
