#pragma once

// The path of one library item, shared by the item and record endpoints (the same address
// answers with either model).

#include <string>

#include "orvale/api/url.hpp"

namespace orvale::api::detail {

inline std::string libraryItemPath(const std::string& key) { return "/api/library/items/" + pathSegment(key); }

}  // namespace orvale::api::detail
