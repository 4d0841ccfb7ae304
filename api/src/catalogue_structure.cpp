// The finer structure of the catalogue: the tree, descriptions and authorities. Each write
// encodes its body first, then builds the request (which asks for the token), then sends: a body
// that cannot be encoded never costs a token.

#include "connection_query.hpp"
#include "orvale/api/catalogue.hpp"
#include "orvale/api/client.hpp"
#include "orvale/api/typed_runner.hpp"

namespace orvale::api {

using detail::connectionQuery;

namespace {

// value and fieldKey are references, valid for the encodeJSON call inside setDescriptionValue.
// Unlike CatalogueFieldValue::encode, which drops a null value, this body always carries the value
// key.
struct DescriptionValueBody {
  const JSONValue& value;
  const std::string& fieldKey;
  std::optional<std::string> authorityId;
  std::optional<std::string> connectionId;

  void encode(JSONObjectWriter& w) const {
    w.write("value", value);  // a null value is written as JSON null
    w.write("field_key", fieldKey);
    w.writeIfPresent("authority_id", authorityId);
    w.writeIfPresent("connection_id", connectionId);
  }
};

// kind, label and uri come from the caller and are always written. The coordinates are omitted
// when absent, unlike the fixed place authority that locateRepository sends.
struct AuthorityBody {
  const std::string& kind;
  const std::string& label;
  const std::string& uri;
  std::optional<double> latitude;
  std::optional<double> longitude;
  std::optional<std::string> connectionId;

  void encode(JSONObjectWriter& w) const {
    w.write("kind", kind);
    w.write("label", label);
    w.write("uri", uri);
    w.writeIfPresent("latitude", latitude);
    w.writeIfPresent("longitude", longitude);
    w.writeIfPresent("connection_id", connectionId);
  }
};

// Unwraps the authorities array of the list reply.
struct AuthoritiesReply {
  std::vector<CatalogueAuthority> authorities;
  static AuthoritiesReply decode(const JSONObjectReader& r) {
    return {r.required<std::vector<CatalogueAuthority>>("authorities")};
  }
};

// Perspective nodes keep their descriptions under the perspectives API.
std::string descriptionPath(CatalogueDescribeOwner owner, const std::string& id) {
  if (owner == CatalogueDescribeOwner::perspectiveNode)
    return "/api/perspectives/nodes/" + pathSegment(id) + "/describe";
  // Other owners use their toRaw word as a path segment, so a manuscript's path is
  // /api/catalogue/describe/manuscript/ followed by the id after pathSegment.
  return "/api/catalogue/describe/" + std::string(toRaw(owner)) + "/" + pathSegment(id);
}

}  // namespace

// Reads the whole tree in one GET, with the connection id in the query string.
CatalogueTree CatalogueEndpoints::catalogueTree(const std::optional<std::string>& connectionId) {
  return run<CatalogueTree>(client(),
                            client().request("GET", "/api/catalogue", {.query = connectionQuery(connectionId)}));
}

CatalogueDescription CatalogueEndpoints::describe(CatalogueDescribeOwner owner, const std::string& id,
                                                  const std::optional<std::string>& connectionId) {
  // Reads and writes both take their path from descriptionPath, so describe and
  // setDescriptionValue address the same resource for a given owner and id.
  return run<CatalogueDescription>(
      client(), client().request("GET", descriptionPath(owner, id), {.query = connectionQuery(connectionId)}));
}

void CatalogueEndpoints::setDescriptionValue(CatalogueDescribeOwner owner, const std::string& id,
                                             const std::string& fieldKey, const JSONValue& value,
                                             const std::optional<std::string>& authorityId,
                                             const std::optional<std::string>& connectionId) {
  std::string body = encodeJSON(DescriptionValueBody{value, fieldKey, authorityId, connectionId});
  // The PUT reply is read as EmptyReply and discarded, so this method returns nothing from the
  // service.
  run<EmptyReply>(client(), client().request("PUT", descriptionPath(owner, id), {.body = std::move(body)}));
}

std::vector<CatalogueAuthority> CatalogueEndpoints::authorities(const std::optional<std::string>& kind,
                                                                const std::optional<std::string>& connectionId) {
  // kind is added to the query only when it is given, and always ahead of the connection item.
  QueryItems query;
  if (kind) query.push_back({"kind", *kind});
  detail::appendConnection(query, connectionId);
  return run<AuthoritiesReply>(client(),
                               client().request("GET", "/api/catalogue/authorities", {.query = std::move(query)}))
      .authorities;
}

CatalogueAuthorityRef CatalogueEndpoints::createAuthority(const std::string& kind, const std::string& label,
                                                          const std::string& uri, std::optional<double> latitude,
                                                          std::optional<double> longitude,
                                                          const std::optional<std::string>& connectionId) {
  // Returns only the reference fields of the new authority, decoded as CatalogueAuthorityRef,
  // without its coordinates.
  std::string body = encodeJSON(AuthorityBody{kind, label, uri, latitude, longitude, connectionId});
  return run<CatalogueAuthorityRef>(client(),
                                    client().request("POST", "/api/catalogue/authorities", {.body = std::move(body)}));
}

}  // namespace orvale::api
