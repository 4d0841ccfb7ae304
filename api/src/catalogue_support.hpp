#pragma once

// Small pieces the catalogue endpoint sources share.

#include <optional>
#include <string>

#include "orvale/api/client_core.hpp"
#include "orvale/api/url.hpp"

namespace orvale::api::detail {

// The query of reads and deletes: "connection_id" whenever one is given, even empty.
inline QueryItems connectionQuery(const std::optional<std::string>& connectionId) {
  QueryItems query;
  if (connectionId) query.push_back({"connection_id", *connectionId});
  return query;
}

// Request options of a read or delete with its query. (Built member by member: g++ 12 warns
// about designated initializers that leave members to their defaults.)
inline RequestOptions withQuery(QueryItems query) {
  RequestOptions options;
  options.query = std::move(query);
  return options;
}

// Request options of a write with its encoded JSON body.
inline RequestOptions withBody(std::string body) {
  RequestOptions options;
  options.body = std::move(body);
  return options;
}

}  // namespace orvale::api::detail
