#pragma once

// The connection (project) a read or a change is meant for, as every API area sends it.

#include <optional>
#include <string>

#include "orvale/api/url.hpp"

namespace orvale::api::detail {

// Appends "connection_id" whenever a connection is given, even an empty one.
inline void appendConnection(QueryItems& query, const std::optional<std::string>& connectionId) {
  if (connectionId) query.push_back({"connection_id", *connectionId});
}

// The query of reads and deletes that take nothing but the connection.
inline QueryItems connectionQuery(const std::optional<std::string>& connectionId) {
  QueryItems query;
  appendConnection(query, connectionId);
  return query;
}

}  // namespace orvale::api::detail
