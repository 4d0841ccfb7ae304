/*
 * Decodes and encodes the caller's identity reply (email, admin flag, display details and the list
 * of connections with their organisation), and answers questions about one connection's rights and
 * its role as a source. Missing fields fall back to defaults or to none when decoding, and absent
 * optionals are left out when encoding. IdentityEndpoints is a base class whose methods reach the
 * client by casting themselves to OrvaleClient, and whoAmI fetches the reply with a GET of
 * /api/me.
 */
#include "orvale/api/identity.hpp"

#include <algorithm>

#include "orvale/api/client.hpp"
#include "orvale/api/typed_runner.hpp"

namespace orvale::api {

OrganisationRef OrganisationRef::decode(const JSONObjectReader& r) {
  return OrganisationRef{r.required<std::string>("id"), r.required<std::string>("name"),
                         r.required<std::string>("handle")};
}

void OrganisationRef::encode(JSONObjectWriter& w) const {
  w.write("id", id);
  w.write("name", name);
  w.write("handle", handle);
}

ConnectionRow ConnectionRow::decode(const JSONObjectReader& r) {
  ConnectionRow row;
  row.id = r.required<std::string>("id");
  row.name = r.defaulted<std::string>("name", "");
  row.hosted = r.defaulted("hosted", false);
  row.isDefault = r.defaulted("is_default", false);
  row.slug = r.optional<std::string>("slug");
  row.importComplete = r.defaulted("import_complete", false);
  row.collectionKey = r.optional<std::string>("collection_key");
  row.intendedProjectId = r.optional<std::string>("intended_project_id");
  row.organisation = r.optional<OrganisationRef>("organisation");
  row.role = r.optional<std::string>("role");
  return row;
}

void ConnectionRow::encode(JSONObjectWriter& w) const {
  w.write("id", id);
  w.write("name", name);
  w.write("hosted", hosted);
  w.writeIfPresent("slug", slug);
  w.writeIfPresent("organisation", organisation);
  w.writeIfPresent("role", role);
  w.write("is_default", isDefault);
  w.write("import_complete", importComplete);
  w.writeIfPresent("collection_key", collectionKey);
  w.writeIfPresent("intended_project_id", intendedProjectId);
}

// A row with no role compares unequal to "viewer" and so counts as writable; only the exact role
// "viewer" is refused.
bool ConnectionRow::canWrite() const { return role != "viewer"; }

bool ConnectionRow::isSource(std::string_view projectId) const {
  // Hosted rows and finished imports are never sources.
  if (hosted || importComplete) return false;
  // With no intended project the row serves any project; otherwise it serves only that id, e.g.
  // intended "p1" gives true for "p1" and false for "p2".
  return !intendedProjectId || *intendedProjectId == projectId;
}

WhoAmI WhoAmI::decode(const JSONObjectReader& r) {
  WhoAmI me;
  me.email = r.optional<std::string>("email");
  me.connections = r.defaulted<std::vector<ConnectionRow>>("connections", {});
  me.isAdmin = r.defaulted("is_admin", false);
  me.displayName = r.optional<std::string>("display_name");
  me.avatarURL = r.optional<std::string>("avatar_url");
  return me;
}

void WhoAmI::encode(JSONObjectWriter& w) const {
  w.writeIfPresent("email", email);
  w.write("connections", connections);
  w.write("is_admin", isAdmin);
  w.writeIfPresent("display_name", displayName);
  w.writeIfPresent("avatar_url", avatarURL);
}

std::vector<ConnectionRow> WhoAmI::projects() const {
  std::vector<ConnectionRow> out;
  // Keeps only the hosted rows, dropping every other connection.
  std::copy_if(connections.begin(), connections.end(), std::back_inserter(out),
               [](const ConnectionRow& c) { return c.hosted; });
  // The stable sort moves default rows first while each group keeps its reply order: [A,
  // B(default), C(default)] becomes [B, C, A].
  std::stable_sort(out.begin(), out.end(),
                   [](const ConnectionRow& a, const ConnectionRow& b) { return a.isDefault && !b.isDefault; });
  return out;
}

// The static_cast is unchecked, so it is valid only when this object really is the base of an
// OrvaleClient.
OrvaleClient& IdentityEndpoints::client() { return static_cast<OrvaleClient&>(*this); }

WhoAmI IdentityEndpoints::whoAmI() { return run<WhoAmI>(client(), client().request("GET", "/api/me")); }

}  // namespace orvale::api
