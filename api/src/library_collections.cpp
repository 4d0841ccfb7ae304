#include "orvale/api/library_collections.hpp"

#include <unicode/coll.h>
#include <unicode/locid.h>

#include <algorithm>
#include <memory>
#include <unordered_map>
#include <unordered_set>

#include "orvale/api/json_coding.hpp"

namespace orvale::api {

namespace {

// Names compared as the user's locale sorts them, ignoring case; without a collator (ICU data
// missing) byte order stands in.
class CollectionNameOrder {
 public:
  CollectionNameOrder() {
    UErrorCode status = U_ZERO_ERROR;
    collator_.reset(icu::Collator::createInstance(icu::Locale::getDefault(), status));
    if (U_FAILURE(status)) collator_.reset();
    if (collator_) collator_->setStrength(icu::Collator::SECONDARY);
  }
  bool operator()(const std::string& a, const std::string& b) const {
    if (!collator_) return a < b;
    UErrorCode status = U_ZERO_ERROR;
    return collator_->compareUTF8(a, b, status) == UCOL_LESS;
  }

 private:
  std::unique_ptr<icu::Collator> collator_;
};

}  // namespace

std::vector<PlacedCollection> LibraryCollection::placed(const std::vector<LibraryCollection>& collections) {
  std::unordered_set<std::string_view> keys;
  for (const auto& c : collections) keys.insert(c.key);
  // Children by parent slot, in input order; "" is the top level (orphans included).
  std::unordered_map<std::string_view, std::vector<const LibraryCollection*>> children;
  for (const auto& c : collections) {
    std::string_view slot = c.parentKey && keys.count(*c.parentKey) ? std::string_view(*c.parentKey) : "";
    children[slot].push_back(&c);
  }
  const CollectionNameOrder order;
  auto sortedChildren = [&](std::string_view slot) -> const std::vector<const LibraryCollection*>* {
    auto it = children.find(slot);
    if (it == children.end()) return nullptr;
    std::stable_sort(it->second.begin(), it->second.end(),
                     [&](const LibraryCollection* a, const LibraryCollection* b) { return order(a->name, b->name); });
    return &it->second;
  };

  // Depth-first with an explicit stack, so a deep chain cannot exhaust the call stack.
  struct Frame {
    const std::vector<const LibraryCollection*>* siblings;
    std::size_t next;
    std::int64_t depth;
    std::string prefix;
  };
  std::vector<PlacedCollection> out;
  std::unordered_set<std::string_view> visited;
  std::vector<Frame> stack;
  if (auto top = sortedChildren("")) stack.push_back({top, 0, 0, ""});
  while (!stack.empty()) {
    Frame& frame = stack.back();
    if (frame.next == frame.siblings->size()) {
      stack.pop_back();
      continue;
    }
    const LibraryCollection& c = *(*frame.siblings)[frame.next++];
    if (!visited.insert(c.key).second) continue;
    std::string path = frame.prefix.empty() ? c.name : frame.prefix + " / " + c.name;
    const std::int64_t depth = frame.depth;
    out.push_back({c, depth, path});
    // `frame` may dangle once the stack grows.
    if (auto below = sortedChildren(c.key)) stack.push_back({below, 0, depth + 1, std::move(path)});
  }
  return out;
}

std::set<std::string> LibraryCollection::subtree(const std::string& key,
                                                 const std::vector<LibraryCollection>& collections) {
  // Children as linked lists through one array: a head per parent key, a next index per collection.
  constexpr std::size_t kNone = static_cast<std::size_t>(-1);
  std::unordered_map<std::string_view, std::size_t> firstChild;
  firstChild.reserve(collections.size());
  std::vector<std::size_t> nextSibling(collections.size(), kNone);
  for (std::size_t i = collections.size(); i-- > 0;)
    if (const auto& parent = collections[i].parentKey) {
      auto [head, fresh] = firstChild.try_emplace(*parent, i);
      if (!fresh) {
        nextSibling[i] = head->second;
        head->second = i;
      }
    }
  std::unordered_set<std::string_view> reached{key};
  std::vector<std::string_view> order{key};
  for (std::size_t at = 0; at < order.size(); ++at) {
    auto head = firstChild.find(order[at]);
    if (head == firstChild.end()) continue;
    for (std::size_t child = head->second; child != kNone; child = nextSibling[child])
      if (reached.insert(collections[child].key).second) order.push_back(collections[child].key);
  }
  std::sort(order.begin(), order.end());
  return std::set<std::string>(order.begin(), order.end());
}

LibraryCollection LibraryCollection::decode(const JSONObjectReader& r) {
  std::optional<std::string> parent = r.tolerantOptional<std::string>("parentCollection");
  if (parent && parent->empty()) parent.reset();
  return {
      .key = r.required<std::string>("key"),
      .name = r.defaulted<std::string>("name", ""),
      .parentKey = std::move(parent),
      .numItems = r.tolerant<std::int64_t>("numItems", 0),
  };
}

void LibraryCollection::encode(JSONObjectWriter& w) const {
  w.write("key", key);
  w.write("name", name);
  w.write("numItems", numItems);
  if (parentKey)
    w.write("parentCollection", *parentKey);
  else
    w.write("parentCollection", false);
}

LibraryTagsReply LibraryTagsReply::decode(const JSONObjectReader& r) {
  return {r.required<std::int64_t>("count"), r.required<std::int64_t>("total"), r.required<std::int64_t>("start"),
          r.required<std::vector<std::string>>("tags")};
}

void LibraryTagsReply::encode(JSONObjectWriter& w) const {
  w.write("count", count);
  w.write("total", total);
  w.write("start", start);
  w.write("tags", tags);
}

LibraryCollectionsReply LibraryCollectionsReply::decode(const JSONObjectReader& r) {
  return {r.required<std::int64_t>("count"), r.required<std::vector<LibraryCollection>>("collections")};
}

void LibraryCollectionsReply::encode(JSONObjectWriter& w) const {
  w.write("count", count);
  w.write("collections", collections);
}

CreatedCollection CreatedCollection::decode(const JSONObjectReader& r) {
  return {r.required<std::string>("created"), r.required<std::string>("name")};
}

void CreatedCollection::encode(JSONObjectWriter& w) const {
  w.write("created", created);
  w.write("name", name);
}

CollectionMembershipReply CollectionMembershipReply::decode(const JSONObjectReader& r) {
  return {r.required<std::string>("collection"), r.optional<std::vector<std::string>>("added"),
          r.optional<std::vector<std::string>>("removed"), r.optional<std::map<std::string, std::string>>("errors")};
}

void CollectionMembershipReply::encode(JSONObjectWriter& w) const {
  w.write("collection", collection);
  w.writeIfPresent("added", added);
  w.writeIfPresent("removed", removed);
  w.writeIfPresent("errors", errors);
}

}  // namespace orvale::api
