#include "orvale/api/created_item.hpp"

#include "orvale/api/json_coding.hpp"

namespace orvale::api {

CreatedItem CreatedItem::decode(const JSONObjectReader& r) {
  // A "created" of the wrong type fails rather than falling back to "key".
  if (auto created = r.optional<std::string>("created")) return {std::move(*created)};
  return {r.required<std::string>("key")};
}

void CreatedItem::encode(JSONObjectWriter& w) const { w.write("created", key); }

}  // namespace orvale::api
