#pragma once

#include <string>

#include "orvale/api/json_coding_fwd.hpp"

namespace orvale::api {

// The key of a newly created library item. Read from "created" when that is present and not
// null, otherwise from the required "key"; always written back under "created".
struct CreatedItem {
  std::string key{};

  static CreatedItem decode(const JSONObjectReader& r);
  void encode(JSONObjectWriter& w) const;
  bool operator==(const CreatedItem&) const = default;
};

}  // namespace orvale::api
