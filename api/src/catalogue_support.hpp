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

}  // namespace orvale::api::detail
