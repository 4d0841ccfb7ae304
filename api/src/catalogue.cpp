/*
 * Sends the catalogue's repository, node, item and reference requests through the owning
 * OrvaleClient and turns the replies into typed values. Each endpoint method encodes one of the
 * private body structs to JSON, builds a request with client().request, and passes it to run<T>,
 * whose result is used as the decoded T. Where no reply is read, it passes the request to
 * runIgnoringBody instead. Reads and deletions put the connection id in the query string, while
 * every other request carries it as a connection_id body key that is left out when absent.
 * locateRepository chains two requests, and if the second fails it throws LocateRepositoryError
 * naming the authority that the first one created.
 */
#include "orvale/api/catalogue.hpp"

#include "connection_query.hpp"
#include "orvale/api/client.hpp"
#include "orvale/api/typed_runner.hpp"
#include "orvale/api/unicode.hpp"

namespace orvale::api {

using detail::connectionQuery;

namespace {

// The request bodies, in the key order the service documents.

struct RepositoryBody {
  std::string title;
  std::string referenceCode;
  std::optional<std::string> connectionId;

  void encode(JSONObjectWriter& w) const {
    w.write("title", title);
    w.write("level", std::string("repository"));
    w.write("reference_code", referenceCode);
    // alternative_names is an empty list when referenceCode is empty and a one-item list repeating
    // it otherwise, so a reference code of "MS" sends reference_code "MS" and alternative_names
    // ["MS"].
    w.write("alternative_names", referenceCode.empty() ? std::vector<std::string>{} : std::vector{referenceCode});
    w.writeIfPresent("connection_id", connectionId);
  }
};

// Both keys are optional and left out when absent, so a move given neither id sends an empty
// object.
struct MoveBody {
  std::optional<std::string> parentId;
  std::optional<std::string> connectionId;

  void encode(JSONObjectWriter& w) const {
    w.writeIfPresent("parent_id", parentId);
    w.writeIfPresent("connection_id", connectionId);
  }
};

// Body for the place authority that locateRepository creates: kind and source are fixed, and both
// coordinates are always written, unlike the optional ones createAuthority sends.
struct PlaceAuthorityBody {
  std::string label;
  double latitude;
  double longitude;
  std::optional<std::string> connectionId;

  void encode(JSONObjectWriter& w) const {
    w.write("kind", std::string("place"));
    w.write("label", label);
    w.write("latitude", latitude);
    w.write("longitude", longitude);
    w.write("source", std::string("manual"));
    w.writeIfPresent("connection_id", connectionId);
  }
};

// Only the new authority's id is read from the reply, which is all that locateRepository needs to
// link it to the node.
struct AuthorityReply {
  std::string id;
  static AuthorityReply decode(const JSONObjectReader& r) { return {r.required<std::string>("id")}; }
};

// Body of locateRepository's second request, linking the authority to the node's description under
// a fixed field key.
struct PlaceValueBody {
  std::string authorityId;
  std::optional<std::string> connectionId;

  void encode(JSONObjectWriter& w) const {
    w.write("field_key", std::string("isdiah:place"));
    w.write("authority_id", authorityId);
    w.writeIfPresent("connection_id", connectionId);
  }
};

struct AttachBody {
  std::string itemKey;
  std::optional<std::string> connectionId;

  void encode(JSONObjectWriter& w) const {
    w.write("item_key", itemKey);
    w.writeIfPresent("connection_id", connectionId);
  }
};

struct ManuscriptItemBody {
  // Held by reference, so this body must be encoded while the caller's map is alive;
  // createManuscriptItem encodes it within the same statement.
  const std::map<std::string, std::string>& fields;
  std::optional<std::string> connectionId;

  void encode(JSONObjectWriter& w) const {
    w.write("fields", fields);
    w.write("item_type", std::string("manuscript"));
    w.writeIfPresent("connection_id", connectionId);
  }
};

struct ReferenceBody {
  const std::string& text;
  std::optional<std::string> contextId;
  std::optional<std::string> connectionId;

  void encode(JSONObjectWriter& w) const {
    w.write("text", text);
    w.writeIfPresent("context_id", contextId);
    w.writeIfPresent("connection_id", connectionId);
  }
};

struct RepositoriesReply {
  std::vector<CatalogueRepository> repositories;
  static RepositoriesReply decode(const JSONObjectReader& r) {
    return {r.required<std::vector<CatalogueRepository>>("repositories")};
  }
};

// Converts a captured exception into an OrvaleAPIError by rethrowing it. An OrvaleAPIError is
// returned as it is, another std::exception becomes a transport error carrying its what() text,
// and anything else becomes a transport error with a generic message. error must hold an
// exception, because rethrowing a null exception_ptr is undefined.
OrvaleAPIError asAPIError(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const OrvaleAPIError& e) {
    return e;
  } catch (const std::exception& e) {
    return OrvaleAPIError::transport(e.what());
  } catch (...) {
    return OrvaleAPIError::transport("An unknown error occurred.");
  }
}

}  // namespace

// Bases are initialised before members, so asAPIError reads cause before it is moved into cause_.
// The original exception therefore stays available next to the authority id.
LocateRepositoryError::LocateRepositoryError(std::string authorityId, std::exception_ptr cause)
    : OrvaleAPIError(asAPIError(cause)), authorityId_(std::move(authorityId)), cause_(std::move(cause)) {}

// Valid only when this object is the CatalogueEndpoints base of an OrvaleClient, because
// static_cast performs no runtime check.
OrvaleClient& CatalogueEndpoints::client() { return static_cast<OrvaleClient&>(*this); }

std::vector<CatalogueRepository> CatalogueEndpoints::catalogueRepositories(
    const std::optional<std::string>& connectionId) {
  auto request = client().request("GET", "/api/catalogue/repositories", {.query = connectionQuery(connectionId)});
  return run<RepositoriesReply>(client(), request).repositories;
}

CatalogueNodeRef CatalogueEndpoints::createRepository(const std::string& title, const std::string& abbreviation,
                                                      const std::optional<std::string>& connectionId) {
  // The abbreviation is trimmed with the spacesAndLineBreaks set before encoding. An abbreviation
  // made only of such characters therefore reaches RepositoryBody empty and sends no alternative
  // names.
  std::string body = encodeJSON(RepositoryBody{
      title, std::string(unicode::trimmed(abbreviation, unicode::TrimSet::spacesAndLineBreaks)), connectionId});
  // The reply is read as a CatalogueNodeRef giving the new node's id, title and level.
  return run<CatalogueNodeRef>(client(), client().request("POST", "/api/catalogue/nodes", {.body = std::move(body)}));
}

void CatalogueEndpoints::moveCatalogueNode(const std::string& id, const std::optional<std::string>& parentId,
                                           const std::optional<std::string>& connectionId) {
  std::string body = encodeJSON(MoveBody{parentId, connectionId});
  std::string path = "/api/catalogue/nodes/" + pathSegment(id) + "/move";
  // runIgnoringBody sends the move without decoding any reply, so nothing from the service's
  // answer is returned.
  client().runIgnoringBody(client().request("POST", path, {.body = std::move(body)}));
}

CatalogueNodeDeletion CatalogueEndpoints::deleteCatalogueNode(const std::string& id,
                                                              const std::optional<std::string>& connectionId) {
  // Like the reads, the deletion carries the connection id in the query string. Its reply gives
  // the removed node's title and counts of nodes and manuscripts.
  std::string path = "/api/catalogue/nodes/" + pathSegment(id);
  return run<CatalogueNodeDeletion>(client(),
                                    client().request("DELETE", path, {.query = connectionQuery(connectionId)}));
}

void CatalogueEndpoints::locateRepository(const std::string& nodeId, const std::string& label, double latitude,
                                          double longitude, const std::optional<std::string>& connectionId) {
  // Both paths and the first body are checked before anything is sent, so an unusable node id
  // cannot leave an authority behind.
  std::string valuePath = "/api/catalogue/describe/node/" + pathSegment(nodeId);
  // First request: create a place authority from the label and coordinates. If this step fails,
  // its exception passes through unchanged, since no authority exists yet.
  std::string authorityBody = encodeJSON(PlaceAuthorityBody{label, latitude, longitude, connectionId});
  auto authority = run<AuthorityReply>(
      client(), client().request("POST", "/api/catalogue/authorities", {.body = std::move(authorityBody)}));

  // Only the second step is wrapped, so a LocateRepositoryError means the authority was created
  // but encoding or sending the link failed. Its authority id lets a caller retry the link or
  // remove the authority.
  try {
    std::string valueBody = encodeJSON(PlaceValueBody{authority.id, connectionId});
    // The PUT goes to the same path that descriptionPath builds for a node owner, and its reply is
    // read as EmptyReply and discarded.
    run<EmptyReply>(client(), client().request("PUT", valuePath, {.body = std::move(valueBody)}));
  } catch (...) {
    // current_exception keeps the original failure; the error converts it into its OrvaleAPIError
    // base and also holds it as its cause.
    throw LocateRepositoryError(authority.id, std::current_exception());
  }
}

EmptyReply CatalogueEndpoints::attachItem(const std::string& manuscriptId, const std::string& itemKey,
                                          const std::optional<std::string>& connectionId) {
  // Sends only the item key as a PATCH on the manuscript, whose id goes through pathSegment; the
  // EmptyReply is returned to the caller.
  std::string body = encodeJSON(AttachBody{itemKey, connectionId});
  std::string path = "/api/catalogue/manuscripts/" + pathSegment(manuscriptId);
  return run<EmptyReply>(client(), client().request("PATCH", path, {.body = std::move(body)}));
}

CreatedItem CatalogueEndpoints::createManuscriptItem(const std::map<std::string, std::string>& fields,
                                                     const std::optional<std::string>& connectionId) {
  std::string body = encodeJSON(ManuscriptItemBody{fields, connectionId});
  // Creates the item through the library API rather than the catalogue one, always with item_type
  // manuscript.
  return run<CreatedItem>(client(), client().request("POST", "/api/library/items", {.body = std::move(body)}));
}

std::string CatalogueEndpoints::referenceBody(const std::string& text, const std::optional<std::string>& contextId,
                                              const std::optional<std::string>& connectionId) {
  // Shared by planReference and applyReference, so both send the same text, context and connection
  // keys, with absent ids left out.
  return encodeJSON(ReferenceBody{text, contextId, connectionId});
}

ReferencePlan CatalogueEndpoints::planReference(const std::string& text, const std::optional<std::string>& contextId,
                                                const std::optional<std::string>& connectionId) {
  // Plan and apply encode identical bodies, so a plan describes exactly the input that apply would
  // be given for the same arguments.
  std::string body = referenceBody(text, contextId, connectionId);
  return run<ReferencePlan>(client(),
                            client().request("POST", "/api/catalogue/reference/plan", {.body = std::move(body)}));
}

ReferenceResult CatalogueEndpoints::applyReference(const std::string& text, const std::optional<std::string>& contextId,
                                                   const std::optional<std::string>& connectionId) {
  std::string body = referenceBody(text, contextId, connectionId);
  return run<ReferenceResult>(client(),
                              client().request("POST", "/api/catalogue/reference/apply", {.body = std::move(body)}));
}

}  // namespace orvale::api
