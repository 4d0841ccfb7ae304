#include <algorithm>
#include <string>

#include "orvale/api/document_outline_replies.hpp"
#include "orvale/api/unicode.hpp"

namespace orvale::api::detail {

std::vector<std::pair<std::string_view, const Json*>> membersInComposedKeyOrder(const Json& object) {
  struct Member {
    std::string composed;
    std::string_view key;
    const Json* value;
  };
  std::vector<Member> members;
  members.reserve(object.size());
  // nlohmann keeps object keys in byte order; a stable sort keeps that order among keys that
  // compose alike, so the result never depends on the reply's own member order.
  for (auto it = object.begin(); it != object.end(); ++it)
    members.push_back({unicode::toNFC(it.key()), it.key(), &it.value()});
  // UTF-8 bytes compare in code point order (std::string compares bytes as unsigned).
  std::stable_sort(members.begin(), members.end(),
                   [](const Member& a, const Member& b) { return a.composed < b.composed; });
  std::vector<std::pair<std::string_view, const Json*>> ordered;
  ordered.reserve(members.size());
  for (const auto& m : members) ordered.emplace_back(m.key, m.value);
  return ordered;
}

}  // namespace orvale::api::detail
