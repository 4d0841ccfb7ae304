#include "orvale/api/library_collections.hpp"

#include <unicode/coll.h>
#include <unicode/locid.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "byte_order_sort.hpp"
#include "orvale/api/json_coding.hpp"
#include "reply_refusal.hpp"

namespace orvale::api {

namespace {

// The locale names are sorted in: the user's, except that the POSIX locale ICU picks under LANG=C,
// C.UTF-8 or POSIX sorts every capital before every small letter, so there the root order stands
// in, which is what an unconfigured machine's user expects.
icu::Locale collationLocale() {
  const icu::Locale& locale = icu::Locale::getDefault();
  if (std::string_view(locale.getVariant()) == "POSIX") return icu::Locale::getRoot();
  return locale;
}

// Names compared as the user's locale sorts them, ignoring case; without a collator (ICU data
// missing) byte order stands in.
class CollectionNameOrder {
 public:
  CollectionNameOrder() {
    UErrorCode status = U_ZERO_ERROR;
    collator_.reset(icu::Collator::createInstance(collationLocale(), status));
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

// Key numbers are 32 bits wide: a list of four billion collections would not fit in memory.
using CollectionKeyNumber = std::uint32_t;
constexpr CollectionKeyNumber kNoCollectionKeyNumber = static_cast<CollectionKeyNumber>(-1);

// Numbers distinct keys 0, 1, 2, … in the order they are first added, in one flat table with
// linear probing: no allocation per key, so numbering a long list stays a pass over contiguous
// memory. A slot holds a number and a part of the key's hash, eight bytes in all, so the table
// stays small enough for the processor's caches; keys themselves are compared only when the
// hashes agree. The keys' bytes must outlive the table.
class CollectionKeyNumbers {
 public:
  explicit CollectionKeyNumbers(std::size_t expected) : slots_(std::bit_ceil(2 * expected + 2)) {
    keys_.reserve(expected);
  }

  CollectionKeyNumber add(std::string_view key) {
    const std::size_t hash = std::hash<std::string_view>{}(key);
    Slot& slot = slots_[slotOf(key, hash)];
    if (slot.number == kNoCollectionKeyNumber) {
      slot = {static_cast<CollectionKeyNumber>(keys_.size()), tagOf(hash)};
      keys_.push_back(key);
    }
    return slot.number;
  }
  // kNoCollectionKeyNumber for a key never added.
  CollectionKeyNumber find(std::string_view key) const {
    return slots_[slotOf(key, std::hash<std::string_view>{}(key))].number;
  }
  std::size_t size() const { return keys_.size(); }
  std::string_view key(CollectionKeyNumber number) const { return keys_[number]; }

 private:
  struct Slot {
    CollectionKeyNumber number = kNoCollectionKeyNumber;
    std::uint32_t tag = 0;
  };
  // The bits of the hash that do not choose the slot (in a table of fewer than 2^32 slots).
  static std::uint32_t tagOf(std::size_t hash) { return static_cast<std::uint32_t>(hash >> (sizeof(hash) * 4)); }
  // The key's slot, or the free one where it would go (the table is never more than half full).
  std::size_t slotOf(std::string_view key, std::size_t hash) const {
    const std::size_t mask = slots_.size() - 1;
    const std::uint32_t tag = tagOf(hash);
    for (std::size_t at = hash & mask;; at = (at + 1) & mask) {
      const Slot& slot = slots_[at];
      if (slot.number == kNoCollectionKeyNumber || (slot.tag == tag && keys_[slot.number] == key)) return at;
    }
  }

  std::vector<Slot> slots_;
  std::vector<std::string_view> keys_;
};

}  // namespace

std::vector<PlacedCollection> LibraryCollection::placed(const std::vector<LibraryCollection>& collections) {
  std::unordered_set<std::string_view> keys;
  std::size_t listBytes = 0;
  for (const auto& c : collections) {
    keys.insert(c.key);
    listBytes += kPlacedCollectionBytes + c.key.size() + c.name.size() + (c.parentKey ? c.parentKey->size() : 0);
  }
  const std::size_t pathBudget = std::max(kPlacedPathsPerListByte * listBytes, kPlacedPathsFloorBytes);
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

  // Depth-first with an explicit stack, so a deep chain cannot exhaust the call stack. A level
  // names its parent's entry in the output, whose path is the prefix: each path is held once.
  constexpr std::size_t kTopLevel = static_cast<std::size_t>(-1);
  struct Frame {
    const std::vector<const LibraryCollection*>* siblings;
    std::size_t next;
    std::int64_t depth;
    std::size_t parent;
  };
  std::vector<PlacedCollection> out;
  std::unordered_set<std::string_view> visited;
  std::vector<Frame> stack;
  std::size_t pathBytes = 0;
  if (auto top = sortedChildren("")) stack.push_back({top, 0, 0, kTopLevel});
  while (!stack.empty()) {
    Frame& frame = stack.back();
    if (frame.next == frame.siblings->size()) {
      stack.pop_back();
      continue;
    }
    const LibraryCollection& c = *(*frame.siblings)[frame.next++];
    if (!visited.insert(c.key).second) continue;
    const std::string_view prefix = frame.parent == kTopLevel ? "" : std::string_view(out[frame.parent].path);
    const std::size_t length = prefix.empty() ? c.name.size() : prefix.size() + 3 + c.name.size();
    pathBytes += length;
    if (pathBytes > pathBudget)
      detail::refuseReply("The paths of the " + std::to_string(collections.size()) +
                          " collections would take more than " + std::to_string(pathBudget) + " bytes.");
    std::string path;
    path.reserve(length);
    if (!prefix.empty()) path.append(prefix).append(" / ");
    path.append(c.name);
    const std::int64_t depth = frame.depth;
    out.push_back({c, depth, std::move(path)});
    // `frame` may dangle once the stack grows.
    if (auto below = sortedChildren(c.key)) stack.push_back({below, 0, depth + 1, out.size() - 1});
  }
  return out;
}

std::set<std::string> LibraryCollection::subtree(const std::string& key,
                                                 const std::vector<LibraryCollection>& collections) {
  // Every distinct key gets a number (the given key 0) from one flat table, read twice per
  // collection; the walk itself then runs over plain arrays, so its cost grows with the list
  // and not with how often a large table misses the cache.
  CollectionKeyNumbers numbers(collections.size() + 1);
  numbers.add(key);
  std::vector<CollectionKeyNumber> number(collections.size());
  for (std::size_t i = 0; i < collections.size(); ++i) number[i] = numbers.add(collections[i].key);

  // Children by the parent's number, counted and then placed. A parent key that no collection
  // has, other than the given key, is never reached: its children are left out.
  std::vector<CollectionKeyNumber> parentOf(collections.size(), kNoCollectionKeyNumber);
  std::vector<CollectionKeyNumber> childrenStart(numbers.size() + 1, 0);
  for (std::size_t i = 0; i < collections.size(); ++i) {
    if (!collections[i].parentKey) continue;
    parentOf[i] = numbers.find(*collections[i].parentKey);
    if (parentOf[i] != kNoCollectionKeyNumber) ++childrenStart[parentOf[i] + 1];
  }
  for (std::size_t n = 1; n < childrenStart.size(); ++n) childrenStart[n] += childrenStart[n - 1];
  std::vector<CollectionKeyNumber> children(childrenStart.back());
  std::vector<CollectionKeyNumber> filled(childrenStart.begin(), childrenStart.end() - 1);
  for (std::size_t i = 0; i < collections.size(); ++i)
    if (parentOf[i] != kNoCollectionKeyNumber) children[filled[parentOf[i]]++] = number[i];

  // Breadth first over the children lists, each key taken once however many parents lead to it.
  std::vector<bool> reached(numbers.size(), false);
  reached[0] = true;
  std::vector<CollectionKeyNumber> order{0};
  for (std::size_t at = 0; at < order.size(); ++at)
    for (CollectionKeyNumber c = childrenStart[order[at]]; c < childrenStart[order[at] + 1]; ++c)
      if (!reached[children[c]]) {
        reached[children[c]] = true;
        order.push_back(children[c]);
      }

  // Sorted first, the set is built without a search per key; the sort is a radix sort, so the
  // whole call stays linear in the length of the list.
  std::vector<std::string_view> sorted;
  sorted.reserve(order.size());
  for (CollectionKeyNumber n : order) sorted.push_back(numbers.key(n));
  detail::sortInByteOrder(sorted);
  std::set<std::string> out;
  for (std::string_view k : sorted) out.emplace_hint(out.end(), k);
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
