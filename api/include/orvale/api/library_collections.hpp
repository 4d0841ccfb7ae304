#pragma once

// The library's collections as the service lists them (flat, each naming its parent), the tree
// placed for display, and the endpoints of the item listing by query, tags and collections.
// Collection keys placed in paths travel as one encoded segment each.

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "orvale/api/hashing.hpp"
#include "orvale/api/json_coding_fwd.hpp"
#include "orvale/api/library_item_models.hpp"
#include "orvale/api/library_query.hpp"

namespace orvale::api {

class OrvaleClient;
struct PlacedCollection;

// Each path repeats every name above it, so a deep chain's paths grow with the square of its
// depth: a 20,000-deep chain of short names (1.2 MB of reply) would need gigabytes. placed()
// therefore refuses a list whose paths together would take more than kPlacedPathsPerListByte
// times the list's own size, counted as its keys, names and parent keys plus
// kPlacedCollectionBytes for each collection (about what a collection takes in the reply), and
// more than kPlacedPathsFloorBytes. The floor keeps a small library with one deep project (a
// chain of 80 levels, a collection named with a page of pasted notes holding dozens of others)
// from being refused for its size; a large library's collections would reach the proportional
// limit only if they sat 30 to 50 levels deep on average.
inline constexpr std::size_t kPlacedPathsPerListByte = 8;
inline constexpr std::size_t kPlacedCollectionBytes = 64;
inline constexpr std::size_t kPlacedPathsFloorBytes = std::size_t{4} << 20;

struct LibraryCollection {
  std::string key{};
  std::string name{};
  // Absent for a top-level collection.
  std::optional<std::string> parentKey{};
  std::int64_t numItems = 0;

  // The collections as a depth-first tree: siblings sorted by name (case-insensitive, current
  // locale, stable), each followed by its own sub-tree. Orphans are placed at the top; a key is
  // placed once; collections in a parent loop vanish with everything below them. Throws
  // OrvaleAPIError::decoding, and notes it in the refusal log, past the limit on paths above.
  static std::vector<PlacedCollection> placed(const std::vector<LibraryCollection>& collections);
  // The key and the keys of every collection below it (the key itself even when not listed).
  static std::set<std::string> subtree(const std::string& key, const std::vector<LibraryCollection>& collections);

  // Lenient: "name" may be missing, "numItems" and "parentCollection" never fail (false, "" or
  // any non-text give no parent). A top-level collection is written with "parentCollection": false.
  static LibraryCollection decode(const JSONObjectReader& r);
  void encode(JSONObjectWriter& w) const;
  bool operator==(const LibraryCollection&) const = default;
};

struct PlacedCollection {
  LibraryCollection collection{};
  std::int64_t depth = 0;
  // The names from the top down, joined with " / ".
  std::string path{};

  bool operator==(const PlacedCollection&) const = default;
};

struct LibraryTagsReply {
  std::int64_t count = 0;
  std::int64_t total = 0;
  std::int64_t start = 0;
  std::vector<std::string> tags{};

  static LibraryTagsReply decode(const JSONObjectReader& r);
  void encode(JSONObjectWriter& w) const;
  bool operator==(const LibraryTagsReply&) const = default;
};

struct LibraryCollectionsReply {
  std::int64_t count = 0;
  std::vector<LibraryCollection> collections{};

  static LibraryCollectionsReply decode(const JSONObjectReader& r);
  void encode(JSONObjectWriter& w) const;
  bool operator==(const LibraryCollectionsReply&) const = default;
};

struct CreatedCollection {
  std::string created{};
  std::string name{};

  static CreatedCollection decode(const JSONObjectReader& r);
  void encode(JSONObjectWriter& w) const;
  bool operator==(const CreatedCollection&) const = default;
};

struct CollectionMembershipReply {
  std::string collection{};
  std::optional<std::vector<std::string>> added{};
  std::optional<std::vector<std::string>> removed{};
  std::optional<std::map<std::string, std::string>> errors{};

  static CollectionMembershipReply decode(const JSONObjectReader& r);
  void encode(JSONObjectWriter& w) const;
  bool operator==(const CollectionMembershipReply&) const = default;
};

class LibraryCollectionEndpoints {
 public:
  // The query's items, then "connection_id".
  LibrarySearchReply libraryItems(const LibraryQuery& query,
                                  const std::optional<std::string>& connectionId = std::nullopt);
  // "limit" always; "query" only when the search text is not empty (sent untrimmed).
  LibraryTagsReply libraryTags(const std::string& search, std::int64_t limit,
                               const std::optional<std::string>& connectionId = std::nullopt);
  std::vector<LibraryCollection> libraryCollections(const std::optional<std::string>& connectionId = std::nullopt);

  // A parent key is sent whenever given, even empty.
  CreatedCollection createCollection(const std::string& name,
                                     const std::optional<std::string>& parentKey = std::nullopt,
                                     const std::optional<std::string>& connectionId = std::nullopt);
  // The three without a result accept any 2xx reply, whatever its body.
  void renameCollection(const std::string& key, const std::string& name,
                        const std::optional<std::string>& connectionId = std::nullopt);
  // No parent moves the collection to the top level (sent as an empty parent key).
  void moveCollection(const std::string& key, const std::optional<std::string>& parentKey,
                      const std::optional<std::string>& connectionId = std::nullopt);
  void deleteCollection(const std::string& key, const std::optional<std::string>& connectionId = std::nullopt);

  // The item keys go in the given order, duplicates kept, also when there are none.
  CollectionMembershipReply addToCollection(const std::string& key, const std::vector<std::string>& itemKeys,
                                            const std::optional<std::string>& connectionId = std::nullopt);
  CollectionMembershipReply removeFromCollection(const std::string& key, const std::vector<std::string>& itemKeys,
                                                 const std::optional<std::string>& connectionId = std::nullopt);

 private:
  OrvaleClient& client();
};

}  // namespace orvale::api

// Hashing over every field, in agreement with operator==.
template <>
struct std::hash<orvale::api::LibraryCollection> {
  std::size_t operator()(const orvale::api::LibraryCollection& c) const {
    return orvale::api::HashMixer().add(c.key).add(c.name).add(c.parentKey).add(c.numItems).value();
  }
};

template <>
struct std::hash<orvale::api::PlacedCollection> {
  std::size_t operator()(const orvale::api::PlacedCollection& p) const {
    return orvale::api::HashMixer().add(p.collection).add(p.depth).add(p.path).value();
  }
};
