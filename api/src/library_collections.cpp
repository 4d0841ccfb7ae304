#include "orvale/api/library_collections.hpp"

#include <unicode/coll.h>
#include <unicode/locid.h>

#include <algorithm>
#include <bit>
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

constexpr std::size_t kNoNumber = static_cast<std::size_t>(-1);

// Numbers distinct keys 0, 1, 2, … in the order they are first added, in one flat table with
// linear probing: no allocation per key, so numbering a long list stays a pass over contiguous
// memory. The keys' bytes must outlive the table.
class KeyNumbers {
 public:
  explicit KeyNumbers(std::size_t expected) : slots_(std::bit_ceil(2 * expected + 2)) { keys_.reserve(expected); }

  std::size_t add(std::string_view key) {
    Slot& slot = slots_[slotOf(key)];
    if (slot.number == kNoNumber) {
      slot = {key, keys_.size()};
      keys_.push_back(key);
    }
    return slot.number;
  }
  // kNoNumber for a key never added.
  std::size_t find(std::string_view key) const { return slots_[slotOf(key)].number; }
  std::size_t size() const { return keys_.size(); }
  std::string_view key(std::size_t number) const { return keys_[number]; }

 private:
  struct Slot {
    std::string_view key;
    std::size_t number = kNoNumber;
  };
  // The key's slot, or the free one where it would go (the table is never more than half full).
  std::size_t slotOf(std::string_view key) const {
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t at = std::hash<std::string_view>{}(key) & mask;; at = (at + 1) & mask)
      if (slots_[at].number == kNoNumber || slots_[at].key == key) return at;
  }

  std::vector<Slot> slots_;
  std::vector<std::string_view> keys_;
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
  // Every distinct key gets a number (the given key 0) from one flat table, read twice per
  // collection; the walk itself then runs over plain arrays, so its cost grows with the list
  // and not with how often a large table misses the cache.
  KeyNumbers numbers(collections.size() + 1);
  numbers.add(key);
  std::vector<std::size_t> number(collections.size());
  for (std::size_t i = 0; i < collections.size(); ++i) number[i] = numbers.add(collections[i].key);

  // Children by the parent's number, counted and then placed. A parent key that no collection
  // has, other than the given key, is never reached: its children are left out.
  std::vector<std::size_t> parentOf(collections.size(), kNoNumber);
  std::vector<std::size_t> childrenStart(numbers.size() + 1, 0);
  for (std::size_t i = 0; i < collections.size(); ++i) {
    if (!collections[i].parentKey) continue;
    parentOf[i] = numbers.find(*collections[i].parentKey);
    if (parentOf[i] != kNoNumber) ++childrenStart[parentOf[i] + 1];
  }
  for (std::size_t n = 1; n < childrenStart.size(); ++n) childrenStart[n] += childrenStart[n - 1];
  std::vector<std::size_t> children(childrenStart.back());
  std::vector<std::size_t> filled(childrenStart.begin(), childrenStart.end() - 1);
  for (std::size_t i = 0; i < collections.size(); ++i)
    if (parentOf[i] != kNoNumber) children[filled[parentOf[i]]++] = number[i];

  std::vector<bool> reached(numbers.size(), false);
  reached[0] = true;
  std::vector<std::size_t> order{0};
  for (std::size_t at = 0; at < order.size(); ++at)
    for (std::size_t c = childrenStart[order[at]]; c < childrenStart[order[at] + 1]; ++c)
      if (!reached[children[c]]) {
        reached[children[c]] = true;
        order.push_back(children[c]);
      }

  // Sorted first, the set is built without a search per key. The first eight bytes of a key,
  // packed big-endian, order keys as their bytes do and settle nearly every comparison without
  // reading the key itself (the service's keys are eight characters).
  struct SortKey {
    std::uint64_t head;
    std::string_view key;
  };
  std::vector<SortKey> sorted;
  sorted.reserve(order.size());
  for (std::size_t n : order) {
    const std::string_view k = numbers.key(n);
    std::uint64_t head = 0;
    for (std::size_t b = 0; b < 8; ++b) head = head << 8 | (b < k.size() ? static_cast<unsigned char>(k[b]) : 0u);
    sorted.push_back({head, k});
  }
  std::sort(sorted.begin(), sorted.end(), [](const SortKey& a, const SortKey& b) {
    return a.head != b.head ? a.head < b.head : a.key < b.key;
  });
  std::set<std::string> out;
  for (const auto& k : sorted) out.emplace_hint(out.end(), k.key);
  return out;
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
