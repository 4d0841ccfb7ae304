/*
 * Turns the surrogate endpoint calls into HTTP requests on the OrvaleClient that this mixin is
 * cast to, and decodes the replies into the surrogate model types. Keys and ids enter paths as
 * escaped segments. The connection id goes in the query for GET and DELETE, and as a connection_id
 * member of the JSON body for POST and PATCH. The local structs hold references only, so each is
 * encoded while the arguments it refers to are still alive.
 */
#include "orvale/api/surrogates.hpp"

#include "connection_query.hpp"
#include "orvale/api/client.hpp"
#include "orvale/api/typed_runner.hpp"
#include "service_path.hpp"

namespace orvale::api {

namespace {

// A body with the connection as one more member; bodies are objects, so it always has a place.
template <class Body>
struct SurrogateBodyWithConnection {
  const Body& body;
  const std::optional<std::string>& connectionId;

  void encode(JSONObjectWriter& w) const {
    // The body writes into this same writer, so connection_id lands beside its members rather than
    // in a nested object.
    body.encode(w);
    w.writeIfPresent("connection_id", connectionId);
  }
};

template <class Body>
std::string withConnection(const Body& body, const std::optional<std::string>& connectionId) {
  // The wrapper holds references, so it is encoded here, while body and connectionId are still
  // alive.
  return encodeJSON(SurrogateBodyWithConnection<Body>{body, connectionId});
}

struct ResourcePartsBody {
  const std::vector<std::string>& labels;
  const std::string& kind;
  const std::optional<std::string>& connectionId;

  // Writes the labels, the one kind and, when given, the connection into a single object.
  void encode(JSONObjectWriter& w) const {
    w.write("labels", labels);
    w.write("kind", kind);
    w.writeIfPresent("connection_id", connectionId);
  }
};

struct ResourcePartsReply {
  std::vector<ResourcePart> parts;

  static ResourcePartsReply decode(const JSONObjectReader& r) {
    // The parts member is required; this wrapper lets run decode an object while the caller
    // receives just the list.
    return {r.required<std::vector<ResourcePart>>("parts")};
  }
};

std::string resourcePath(const std::string& key, const char* leaf) {
  // Only the key is escaped; leaf is always one of the literals passed below: "surrogates", "sets"
  // or "parts".
  return "/api/resources/" + pathSegment(key) + "/" + leaf;
}

// "connection_id" when given, then the retirement flag as "true" or "false".
QueryItems retirementQuery(const std::optional<std::string>& connectionId, const char* flagName, bool flag) {
  QueryItems query = detail::connectionQuery(connectionId);
  // The flag is always sent, "false" included, after any connection item.
  query.push_back({flagName, flag ? "true" : "false"});
  return query;
}

}  // namespace

OrvaleClient& SurrogateEndpoints::client() { return static_cast<OrvaleClient&>(*this); }

ResourceSurrogates SurrogateEndpoints::resourceSurrogates(const std::string& key,
                                                          const std::optional<std::string>& role,
                                                          const std::optional<std::string>& purpose,
                                                          const std::optional<std::string>& partId,
                                                          const std::optional<std::string>& connectionId) {
  std::string path = resourcePath(key, "surrogates");
  // Each filter is appended after the connection item only when given; with none given, the query
  // holds at most the connection.
  QueryItems query = detail::connectionQuery(connectionId);
  if (role) query.push_back({"role", *role});
  if (purpose) query.push_back({"purpose", *purpose});
  if (partId) query.push_back({"part_id", *partId});
  return run<ResourceSurrogates>(client(), client().request("GET", path, {.query = std::move(query)}));
}

SurrogateSet SurrogateEndpoints::createSurrogateSet(const std::string& resourceKey, const SurrogateSetFields& fields,
                                                    const std::optional<std::string>& connectionId) {
  std::string path = resourcePath(resourceKey, "sets");
  // The fields encode only what was set, and the connection joins the same JSON object.
  std::string body = withConnection(fields, connectionId);
  return run<SurrogateSet>(client(), client().request("POST", path, {.body = std::move(body)}));
}

SurrogateSet SurrogateEndpoints::updateSurrogateSet(const std::string& id, const SurrogateSetFields& fields,
                                                    const std::optional<std::string>& connectionId) {
  std::string path = "/api/surrogate-sets/" + pathSegment(id);
  std::string body = withConnection(fields, connectionId);
  // Same body as for creation, sent as PATCH to the set's own path.
  return run<SurrogateSet>(client(), client().request("PATCH", path, {.body = std::move(body)}));
}

SurrogateRetirement SurrogateEndpoints::retireSurrogateSet(const std::string& id, bool trashFiles,
                                                           const std::optional<std::string>& connectionId) {
  std::string path = "/api/surrogate-sets/" + pathSegment(id);
  // DELETE carries no body here, so the connection and the trash_files flag go in the query.
  return run<SurrogateRetirement>(
      client(), client().request("DELETE", path, {.query = retirementQuery(connectionId, "trash_files", trashFiles)}));
}

void SurrogateEndpoints::updateSurrogate(const std::string& id, const SurrogateChanges& changes,
                                         const std::optional<std::string>& connectionId) {
  std::string path = "/api/surrogates/" + pathSegment(id);
  std::string body = withConnection(changes, connectionId);
  // The reply is not decoded into any type.
  client().runIgnoringBody(client().request("PATCH", path, {.body = std::move(body)}));
}

SurrogateRetirement SurrogateEndpoints::retireSurrogate(const std::string& id, bool trashFile,
                                                        const std::optional<std::string>& connectionId) {
  std::string path = "/api/surrogates/" + pathSegment(id);
  // Same request as retireSurrogateSet, but for a single surrogate and with the flag named
  // trash_file.
  return run<SurrogateRetirement>(
      client(), client().request("DELETE", path, {.query = retirementQuery(connectionId, "trash_file", trashFile)}));
}

std::vector<ResourcePart> SurrogateEndpoints::addResourceParts(const std::string& resourceKey,
                                                               const std::vector<std::string>& labels,
                                                               const std::string& kind,
                                                               const std::optional<std::string>& connectionId) {
  std::string path = resourcePath(resourceKey, "parts");
  std::string body = encodeJSON(ResourcePartsBody{labels, kind, connectionId});
  // Only the parts list of the reply is returned.
  return run<ResourcePartsReply>(client(), client().request("POST", path, {.body = std::move(body)})).parts;
}

std::string SurrogateEndpoints::surrogateBytes(const std::string& path) {
  // The path is one the service handed out, so servicePathRequest keeps its query, re-encoded, and
  // rejects "." and ".." segments before anything is sent.
  HTTPRequest request = detail::servicePathRequest(client(), "GET", path);
  // The timeout of 120 applies to this request only.
  request.timeout = 120;
  // The body is returned as raw bytes, without any JSON decoding.
  return client().rawResponse(request).body;
}

}  // namespace orvale::api
