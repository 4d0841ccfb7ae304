#pragma once

// The conventions every call under "/api/documents" follows: the document id as one path
// segment, the connection in the query and, with a body, in the body too, and replies of calls
// that return nothing read as any JSON and dropped.

#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "connection_query.hpp"
#include "orvale/api/client_core.hpp"
#include "orvale/api/json_coding.hpp"
#include "orvale/api/typed_runner.hpp"
#include "orvale/api/url.hpp"

namespace orvale::api::detail {

// "/api/documents/{id}" followed by `tail`; refuses unusable ids before a token is asked.
inline std::string documentPath(std::string_view id, std::string_view tail = {}) {
  std::string path = "/api/documents/" + pathSegment(id);
  path += tail;
  return path;
}

// "/api/documents/{documentId}/nodes/{nodeId}" followed by `tail`: the address of one outline
// node and of what hangs off it.
inline std::string nodePath(std::string_view documentId, std::string_view nodeId, std::string_view tail = {}) {
  std::string path = documentPath(documentId, "/nodes/");
  path += pathSegment(nodeId);
  path += tail;
  return path;
}

// The last key of every document body.
inline void writeConnection(JSONObjectWriter& w, const std::optional<std::string>& connectionId) {
  w.writeIfPresent("connection_id", connectionId);
}

// A request without body, the connection in the query.
inline HTTPRequest documentRequest(const OrvaleClientCore& client, std::string_view method, std::string_view path,
                                   const std::optional<std::string>& connectionId) {
  return client.request(method, path, {.query = connectionQuery(connectionId)});
}

// A request with a JSON body, the connection in the query. The body is encoded first, so text
// that cannot be sent fails before the token is asked.
template <class Body>
HTTPRequest documentRequest(const OrvaleClientCore& client, std::string_view method, std::string_view path,
                            const Body& body, const std::optional<std::string>& connectionId) {
  std::string encoded = encodeJSON(body);
  return client.request(method, path, {.query = connectionQuery(connectionId), .body = std::move(encoded)});
}

// Sends a call that returns nothing; its reply must still be one JSON document.
inline void runDroppingReply(const OrvaleClientCore& client, const HTTPRequest& request) {
  run<EmptyReply>(client, request);
}

}  // namespace orvale::api::detail
