/*
 * Implements the account endpoints: profile and avatar, institution settings, MCP setup, support
 * tickets and account deletion. Each method builds a request through client().request with a
 * method, a path and, for writes, a JSON body from encodeJSON. It then passes that request to
 * run<T>, which sends it and decodes the reply into the model type, turning decoding and size
 * failures into OrvaleAPIError. The avatar upload builds its multipart body by hand, and
 * avatarData returns the reply bytes without decoding them.
 */
#include "orvale/api/account.hpp"

#include "orvale/api/client.hpp"
#include "orvale/api/typed_runner.hpp"
#include "orvale/base/uuid.hpp"
#include "service_path.hpp"

namespace orvale::api {

namespace {

constexpr char kAccountProfilePath[] = "/api/me/profile";
constexpr char kAccountAvatarPath[] = "/api/me/profile/avatar";
constexpr char kAccountInstitutionPath[] = "/api/import/institution";
constexpr char kAccountTicketsPath[] = "/api/support/tickets";
constexpr char kAccountDeletionPath[] = "/api/account/deletion";

// Writes only the three editable fields; unlike InstitutionConfig::encode it leaves out
// configured. It holds a reference, so it has to be encoded in the same expression that builds it,
// as saveInstitution does.
struct AccountInstitutionBody {
  const InstitutionConfig& config;
  void encode(JSONObjectWriter& w) const {
    w.write("institution_name", config.institutionName);
    w.write("ezproxy_base", config.ezproxyBase);
    w.write("openurl_base", config.openurlBase);
  }
};

// Holds references to the caller's strings, which stay valid because createSupportTicket builds
// and encodes it in one expression.
struct AccountTicketBody {
  const std::string& subject;
  const std::string& message;
  void encode(JSONObjectWriter& w) const {
    w.write("subject", subject);
    w.write("message", message);
  }
};

// Owns a copy of the confirmation, since requestAccountDeletion receives only a string_view.
struct AccountDeletionBody {
  std::string confirmation;
  void encode(JSONObjectWriter& w) const { w.write("confirmation", confirmation); }
};

// Unwraps the availability reply; a reply without the available key fails decoding and reaches the
// caller through decodeReply as an OrvaleAPIError.
struct AccountAvailabilityReply {
  bool available;
  static AccountAvailabilityReply decode(const JSONObjectReader& r) { return {r.required<bool>("available")}; }
};

struct AccountTicketsReply {
  std::vector<SupportTicket> tickets;
  static AccountTicketsReply decode(const JSONObjectReader& r) {
    return {r.required<std::vector<SupportTicket>>("tickets")};
  }
};

// The one-part form the avatar travels in.
std::string avatarForm(const std::string& boundary, const std::vector<std::uint8_t>& imageData,
                       std::string_view contentType) {
  std::string body;
  // Reserves room for the image, the content type, the boundary twice and the fixed header text
  // (under 128 bytes), so the appends below need no further allocation.
  body.reserve(imageData.size() + contentType.size() + 2 * boundary.size() + 128);
  body += "--" + boundary + "\r\n";
  body += "Content-Disposition: form-data; name=\"file\"; filename=\"avatar\"\r\n";
  body += "Content-Type: ";
  body += contentType;
  body += "\r\n\r\n";
  body.append(imageData.begin(), imageData.end());
  // The leading CRLF ends the image bytes; a boundary followed by two dashes marks the last part.
  body += "\r\n--" + boundary + "--\r\n";
  return body;
}

}  // namespace

// Relies on every AccountEndpoints object being the base part of an OrvaleClient, since
// static_cast does no runtime check.
OrvaleClient& AccountEndpoints::client() { return static_cast<OrvaleClient&>(*this); }

Profile AccountEndpoints::profile() { return run<Profile>(client(), client().request("GET", kAccountProfilePath)); }

Profile AccountEndpoints::saveProfile(const ProfileChanges& changes) {
  return run<Profile>(client(), client().request("PATCH", kAccountProfilePath, {.body = encodeJSON(changes)}));
}

Profile AccountEndpoints::uploadAvatar(const std::vector<std::uint8_t>& imageData, std::string_view contentType) {
  // A line break in the part's content type would let the caller write part headers of its own.
  requireSafeHeaderValue("Content-Type", contentType);
  // A new random boundary on each call; the same string has to appear both in the body and in the
  // header set below.
  const std::string boundary = "orvale-" + base::UUID::random().uuidString();
  auto request = client().request("PUT", kAccountAvatarPath, {.body = avatarForm(boundary, imageData, contentType)});
  // Set after request() has built the request, so the header carries the boundary that avatarForm
  // wrote into the body.
  request.headers.set("Content-Type", "multipart/form-data; boundary=" + boundary);
  return run<Profile>(client(), request);
}

Profile AccountEndpoints::removeAvatar() {
  return run<Profile>(client(), client().request("DELETE", kAccountAvatarPath));
}

std::vector<std::uint8_t> AccountEndpoints::avatarData(std::string_view path) {
  // The caller supplies the path, which goes through servicePathRequest rather than request. The
  // body is image data, so it is copied byte for byte instead of being decoded as JSON.
  std::string body = client().rawResponse(detail::servicePathRequest(client(), "GET", path)).body;
  return std::vector<std::uint8_t>(body.begin(), body.end());
}

InstitutionConfig AccountEndpoints::institution() {
  return run<InstitutionConfig>(client(), client().request("GET", kAccountInstitutionPath));
}

InstitutionConfig AccountEndpoints::saveInstitution(const InstitutionConfig& config) {
  return run<InstitutionConfig>(
      client(), client().request("PUT", kAccountInstitutionPath, {.body = encodeJSON(AccountInstitutionBody{config})}));
}

MCPSetup AccountEndpoints::mcpSetup() { return run<MCPSetup>(client(), client().request("GET", "/api/mcp-setup")); }

bool AccountEndpoints::supportAvailable() {
  // The reply is an object holding a single available flag, which is unwrapped here.
  return run<AccountAvailabilityReply>(client(), client().request("GET", "/api/support/available")).available;
}

std::vector<SupportTicket> AccountEndpoints::supportTickets() {
  // The list arrives wrapped under the tickets key; a reply without that key fails decoding.
  return run<AccountTicketsReply>(client(), client().request("GET", kAccountTicketsPath)).tickets;
}

SupportTicket AccountEndpoints::createSupportTicket(const std::string& subject, const std::string& message) {
  return run<SupportTicket>(client(), client().request("POST", kAccountTicketsPath,
                                                       {.body = encodeJSON(AccountTicketBody{subject, message})}));
}

AccountDeletionStatus AccountEndpoints::accountDeletionStatus() {
  return run<AccountDeletionStatus>(client(), client().request("GET", kAccountDeletionPath));
}

AccountDeletionStatus AccountEndpoints::requestAccountDeletion(std::string_view confirmation) {
  std::string body = encodeJSON(AccountDeletionBody{std::string(confirmation)});
  return run<AccountDeletionStatus>(client(),
                                    client().request("POST", kAccountDeletionPath, {.body = std::move(body)}));
}

}  // namespace orvale::api
