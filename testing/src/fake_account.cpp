// The fake account's routes: profile, avatar, institution, connector setup, support, deletion.

#include "orvale/testing/fake_account.hpp"

#include <vector>

#include "fake_json_route.hpp"

namespace orvale::testkit {

// State shared by every account route through one shared_ptr. avatar() and redirectAvatarTo lock
// the mutex before touching it.
struct FakeAccount::State {
  std::mutex mutex;
  std::string email;
  std::string displayName;
  std::optional<std::string> handle;
  std::string bioMarkdown;
  std::optional<Avatar> avatar;
  // Raised by each upload and appended as the v= value of the avatar URL. So a new upload changes
  // the URL, and the previous URL then gets 403.
  int avatarVersion = 0;
  // When set, avatar fetches are answered with a 302 to this base followed by the original request
  // target.
  std::optional<std::string> avatarRedirect;
  fake_json::Json institution{
      {"configured", false}, {"institution_name", ""}, {"ezproxy_base", ""}, {"openurl_base", ""}};
  std::vector<fake_json::Json> tickets;
  // Stays "none" until a confirmed deletion request sets "scheduled".
  std::string deletionStatus = "none";
};

// Inside fake_json, whose names it finds without using-declarations; names that other fakes
// bring in with a using-directive in the same unity batch cannot hide them.
namespace fake_json::account {

using State = FakeAccount::State;
using AccountState = FakeAccount::State;
using AccountRoute = std::function<Response(const Request&, AccountState&)>;

// The query the avatar is served with; "+" and "%2B" must both come back as written.
constexpr char kFakeAvatarQuery[] = "sig=a+b%2Bc&v=";

// handle is null when unset. With an avatar at version 2, avatar_url is the avatar path plus
// "?sig=a+b%2Bc&v=2", and public_avatar_url is that same path on another host. Without an avatar,
// avatar_url is null and public_avatar_url is absent.
Json fakeProfileJSON(const AccountState& s) {
  Json json{
      {"email", s.email}, {"display_name", s.displayName}, {"bio_markdown", s.bioMarkdown}, {"keycloak_synced", false}};
  json["handle"] = s.handle ? Json(*s.handle) : Json(nullptr);
  if (s.avatar) {
    std::string path = std::string(FakeAccount::avatarPath) + "?" + kFakeAvatarQuery + std::to_string(s.avatarVersion);
    json["avatar_url"] = path;
    json["public_avatar_url"] = "https://cdn.example" + path;
  } else {
    json["avatar_url"] = nullptr;
  }
  return json;
}

// The one part of an avatar form: its content type and bytes. Refused 400 for anything else.
FakeAccount::Avatar parseAvatarForm(const Request& request) {
  // A missing Content-Type counts as empty and is refused. The boundary must begin with the fixed
  // prefix.
  auto type = request.headers.get("Content-Type").value_or("");
  if (!type.starts_with("multipart/form-data; boundary=orvale-")) throw Refused{400, "Expected a multipart form."};
  if (request.formParts.size() != 1) throw Refused{400, "Expected exactly one part."};
  const auto& part = request.formParts.front();
  if (part.name != "file" || part.filename != "avatar") throw Refused{400, "Expected the part \"file\"."};
  return {part.contentType, part.content};
}

// Only members present in the body change. Once set, the handle cannot be put back to null through
// this route.
Response patchProfile(const Request& request, AccountState& s) {
  Json body = objectBody(request);
  if (body.contains("display_name")) s.displayName = textMember(body, "display_name");
  if (body.contains("bio_markdown")) s.bioMarkdown = textMember(body, "bio_markdown");
  if (body.contains("handle")) s.handle = textMember(body, "handle");
  return jsonReply(fakeProfileJSON(s));
}

// A configured redirect is served first, even when there is no avatar. Otherwise the whole query
// after '?' must equal the one fakeProfileJSON built, character for character. A client that turns
// "+" into a space or "%2B" into "+" gets 403, and so does a target with no '?'.
Response serveAvatar(const Request& request, AccountState& s) {
  if (s.avatarRedirect) {
    Response moved = jsonReply(Json::object(), 302);
    moved.headers.set("Location", *s.avatarRedirect + request.target);
    return moved;
  }
  if (!s.avatar) throw Refused{404, "No avatar."};
  auto mark = request.target.find('?');
  std::string query = mark == std::string::npos ? "" : request.target.substr(mark + 1);
  if (query != kFakeAvatarQuery + std::to_string(s.avatarVersion)) throw Refused{403, "The signature does not match."};
  return Response{200, s.avatar->bytes, s.avatar->contentType, api::HTTPHeaders{{"Connection", "close"}}};
}

// Ticket ids are 1-based from the count of tickets so far. The message is read, but its value is
// not kept. Every ticket after the first carries an updated_at member.
Response createTicket(const Request& request, AccountState& s) {
  Json body = objectBody(request);
  std::string subject = textMember(body, "subject");
  textMember(body, "message");
  auto id = static_cast<std::int64_t>(s.tickets.size()) + 1;
  Json ticket{{"id", id},
              {"number", "T-" + std::to_string(id)},
              {"title", subject},
              {"state", "open"},
              {"url", "https://support.example/T-" + std::to_string(id)}};
  if (id > 1) ticket["updated_at"] = "2026-12-14T10:00:00Z";
  s.tickets.push_back(ticket);
  return jsonReply(ticket, 201);
}

// Only the exact confirmation phrase is accepted. Repeating the request leaves the status
// "scheduled".
Response requestDeletion(const Request& request, AccountState& s) {
  if (textMember(objectBody(request), "confirmation") != "DELETE MY ACCOUNT")
    throw Refused{400, "Type DELETE MY ACCOUNT to confirm."};
  s.deletionStatus = "scheduled";
  return jsonReply(Json{{"status", s.deletionStatus}});
}

// Every route is wrapped by guardedRoute with the same state, so a handler sees State& and reports
// errors by throwing Refused.
void installRoutes(FakeService& service, const std::shared_ptr<State>& state) {
  auto on = [&](const std::string& method, const std::string& path, AccountRoute route) {
    service.on(method, path, guardedRoute<State>(state, std::move(route)));
  };
  on("GET", "/api/me/profile", [](const Request&, State& s) { return jsonReply(fakeProfileJSON(s)); });
  on("PATCH", "/api/me/profile", patchProfile);
  on("PUT", "/api/me/profile/avatar", [](const Request& request, State& s) {
    s.avatar = parseAvatarForm(request);
    // The version is raised before the reply is built, so the returned URL already carries the new
    // v value.
    ++s.avatarVersion;
    return jsonReply(fakeProfileJSON(s));
  });
  on("DELETE", "/api/me/profile/avatar", [](const Request&, State& s) {
    // The version is kept, so a later upload still produces a URL no earlier one used.
    s.avatar.reset();
    return jsonReply(fakeProfileJSON(s));
  });
  on("GET", FakeAccount::avatarPath, serveAvatar);

  on("GET", "/api/import/institution", [](const Request&, State& s) { return jsonReply(s.institution); });
  on("PUT", "/api/import/institution", [](const Request& request, State& s) {
    Json body = objectBody(request);
    // configured is derived from the other members: it is true only when institution_name is
    // non-empty.
    if (body.contains("configured")) throw Refused{422, "\"configured\" is not the client's to set."};
    std::string name = textMember(body, "institution_name");
    s.institution = Json{{"configured", !name.empty()},
                         {"institution_name", name},
                         {"ezproxy_base", textMember(body, "ezproxy_base")},
                         {"openurl_base", textMember(body, "openurl_base")}};
    return jsonReply(s.institution);
  });
  on("GET", "/api/mcp-setup", [](const Request&, State&) {
    return jsonReply(Json{{"mcp_url", "https://orvale.example/mcp"}, {"oauth_client_id", "orvale-mcp"}});
  });
  on("GET", "/api/support/available", [](const Request&, State&) { return jsonReply(Json{{"available", true}}); });
  on("GET", "/api/support/tickets", [](const Request&, State& s) { return jsonReply(Json{{"tickets", s.tickets}}); });
  on("POST", "/api/support/tickets", createTicket);
  on("GET", "/api/account/deletion", [](const Request&, State& s) {
    return jsonReply(Json{{"status", s.deletionStatus}});
  });
  on("POST", "/api/account/deletion", requestDeletion);
}

}  // namespace fake_json::account

// Each route holds its own reference to the state, so the routes keep working even if the service
// outlives this object.
FakeAccount::FakeAccount(FakeService& service, std::string email) : state_(std::make_shared<State>()) {
  state_->email = std::move(email);
  fake_json::account::installRoutes(service, state_);
}

// Defaulted here, where State is a complete type, so the shared_ptr's deleter can be built.
FakeAccount::~FakeAccount() = default;

// Returns a copy taken under the lock, not a reference into live state.
std::optional<FakeAccount::Avatar> FakeAccount::avatar() const {
  std::lock_guard lock(state_->mutex);
  return state_->avatar;
}

void FakeAccount::redirectAvatarTo(std::string baseURL) {
  std::lock_guard lock(state_->mutex);
  state_->avatarRedirect = std::move(baseURL);
}

}  // namespace orvale::testkit
