#pragma once

// Paths and the connection query shared by the analysis endpoints' sources.

#include <string>

#include "connection_query.hpp"
#include "orvale/api/url.hpp"

namespace orvale::api::detail {

inline constexpr char kCorporaPath[] = "/api/library/analysis/corpora";

// "/api/library/analysis/corpora/{id}"; throws InvalidRequestError for "", "." and "..".
inline std::string corpusPath(const std::string& id) { return std::string(kCorporaPath) + "/" + pathSegment(id); }

// "/api/library/analysis/items/{key}"; throws InvalidRequestError for "", "." and "..".
inline std::string analysisItemPath(const std::string& itemKey) {
  return "/api/library/analysis/items/" + pathSegment(itemKey);
}

}  // namespace orvale::api::detail
