// The collections tree (placing and sub-trees) and the collection models.

#include "orvale/api/library_collections.hpp"

#include <gtest/gtest.h>
#include <unicode/locid.h>

#include <random>

#include "decoding_table.hpp"
#include "orvale/api/json_coding.hpp"
#include "orvale/testing/reply_shapes.hpp"
#include "refusal_recorder.hpp"

namespace orvale::api {
namespace {

// The item count is fixed at 0, and leaving out the parent makes a top-level collection.
LibraryCollection collection(std::string key, std::string name, std::optional<std::string> parent = std::nullopt) {
  return {std::move(key), std::move(name), std::move(parent), 0};
}

// Each placed entry is rendered as "depth path", so a whole ordering compares as one vector.
std::vector<std::string> placedPaths(const std::vector<LibraryCollection>& collections) {
  std::vector<std::string> out;
  for (const auto& p : LibraryCollection::placed(collections)) out.push_back(std::to_string(p.depth) + " " + p.path);
  return out;
}

TEST(LibraryCollectionTree, PlacedOrdersDepthFirstWithSortedSiblings) {
  struct Case {
    std::string name;
    std::vector<LibraryCollection> input;
    std::vector<std::string> expected;  // "depth path"
  };
  // These cases pin the placing rules. A parent missing from the list makes the collection top
  // level. Equal names ignoring case keep input order. Input order never decides nesting.
  // Self-parents, loops and everything under them are dropped. For a duplicated key, the first
  // entry is placed and later ones are ignored.
  const std::vector<Case> cases = {
      {"empty", {}, {}},
      {"alpha, beta, gamma",
       {collection("A", "Alpha"), collection("B", "Beta", "A"), collection("G", "Gamma", "missing")},
       {"0 Alpha", "1 Alpha / Beta", "0 Gamma"}},
      {"case-insensitive, stable",
       {collection("b", "beta"), collection("A", "Alpha"), collection("a", "alpha")},
       {"0 Alpha", "0 alpha", "0 beta"}},
      {"a grandchild listed first",
       {collection("g", "Grand", "c"), collection("c", "Child", "r"), collection("r", "Root")},
       {"0 Root", "1 Root / Child", "2 Root / Child / Grand"}},
      {"self-parent and a loop vanish with their children",
       {collection("s", "Self", "s"), collection("x", "X", "y"), collection("y", "Y", "x"), collection("k", "Kid", "x"),
        collection("t", "Top")},
       {"0 Top"}},
      {"a duplicated key is placed once",
       {collection("d", "First"), collection("d", "Second"), collection("e", "Under", "d")},
       {"0 First", "1 First / Under"}},
  };
  // SCOPED_TRACE tags each failure with its case name.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(placedPaths(c.input), c.expected);
  }
}

// ICU's default locale for a test, the process's own put back afterwards.
class DefaultLocale {
 public:
  // The current default is saved before being replaced, and the destructor restores it, so later
  // tests see the process's own locale.
  explicit DefaultLocale(const char* name) : before_(icu::Locale::getDefault()) { set(icu::Locale(name)); }
  ~DefaultLocale() { set(before_); }

 private:
  // ICU's setDefault reports through a UErrorCode out-parameter, which must start at U_ZERO_ERROR.
  static void set(const icu::Locale& locale) {
    UErrorCode status = U_ZERO_ERROR;
    icu::Locale::setDefault(locale, status);
  }
  icu::Locale before_;
};

TEST(LibraryCollectionTree, SiblingsIgnoreCaseUnderTheCLocale) {
  // The locale ICU takes as the default under LANG=C, C.UTF-8 and POSIX.
  const DefaultLocale posix("en_US_POSIX");
  // In byte order 'B' sorts before 'a'. Ignoring case puts "alpha" first even under the POSIX
  // locale.
  EXPECT_EQ(placedPaths({collection("b", "Beta"), collection("a", "alpha")}),
            (std::vector<std::string>{"0 alpha", "0 Beta"}));
  // "alpha" precedes "Alpha" because it comes first in the input and the two are equal ignoring
  // case.
  EXPECT_EQ(placedPaths({collection("d", "Delta"), collection("a", "alpha"), collection("c", "charlie"),
                         collection("A", "Alpha"), collection("b", "Beta")}),
            (std::vector<std::string>{"0 alpha", "0 Alpha", "0 Beta", "0 charlie", "0 Delta"}));
}

TEST(LibraryCollectionTree, SubtreeFollowsParentsWhateverTheOrder) {
  // Each child is listed before its parent, so one forward scan would miss descendants. The walk
  // from "a" must still gather b, c and d and leave out z.
  const std::vector<LibraryCollection> bottomUp = {collection("d", "", "c"), collection("c", "", "b"),
                                                   collection("b", "", "a"), collection("a", ""), collection("z", "")};
  EXPECT_EQ(LibraryCollection::subtree("a", bottomUp), (std::set<std::string>{"a", "b", "c", "d"}));
  // A key absent from the list yields a set holding only itself.
  EXPECT_EQ(LibraryCollection::subtree("q", {}), std::set<std::string>{"q"});
  const std::vector<LibraryCollection> loop = {collection("a", "", "c"), collection("b", "", "a"),
                                               collection("c", "", "b")};
  // In this loop a, b and c parent each other in a ring. The walk from "a" must stop with all
  // three rather than circle forever.
  EXPECT_EQ(LibraryCollection::subtree("a", loop), (std::set<std::string>{"a", "b", "c"}));
}

// The walk as first written down: passes over the list until one adds nothing.
std::set<std::string> subtreeByPasses(const std::string& key, const std::vector<LibraryCollection>& collections) {
  // Each pass adds any collection whose parent is already in the result, and the loop stops after
  // a pass adds nothing. On the bottom-up list from "a", pass one adds b, pass two c, pass three
  // d, and pass four adds nothing and ends it.
  std::set<std::string> result{key};
  for (bool added = true; added;) {
    added = false;
    for (const auto& c : collections)
      if (!result.contains(c.key) && c.parentKey && result.contains(*c.parentKey)) added = result.insert(c.key).second;
  }
  return result;
}

TEST(LibraryCollectionTree, SubtreeAgreesWithRepeatedPassesOnRandomLists) {
  // Few keys, so lists hold duplicates, loops, self-parents and missing parents; long keys share
  // their first eight bytes, and bytes above 0x7F must sort after ASCII.
  const std::vector<std::string> keys = {"", "a", "b", "ab", "abcdefgh1", "abcdefgh2", "abcdefgh", "Ã©", "Z", "q"};
  // A fixed seed makes the 2000 lists identical on every run, so a reported round number
  // reproduces.
  std::mt19937 random(41);
  for (int round = 0; round < 2000; ++round) {
    std::vector<LibraryCollection> list;
    // Each list holds from 0 to 11 entries.
    const std::size_t size = random() % 12;
    for (std::size_t i = 0; i < size; ++i) {
      std::optional<std::string> parent;
      // random() % 4 is nonzero three times in four, so about a quarter of the entries are top
      // level.
      if (random() % 4) parent = keys[random() % keys.size()];
      list.push_back(collection(keys[random() % keys.size()], "", parent));
    }
    const std::string& from = keys[random() % keys.size()];
    ASSERT_EQ(LibraryCollection::subtree(from, list), subtreeByPasses(from, list)) << "round " << round;
  }
}

TEST(LibraryCollectionTree, AVeryDeepChainNeedsNoDeepStack) {
  // Each collection is the child of the one before, so the last sits at depth 99,999. A walk using
  // one stack frame per level would need 100,000 frames.
  constexpr int kDepth = 100'000;
  std::vector<LibraryCollection> chain;
  // Unnamed, so the paths stay empty instead of growing with the depth.
  for (int i = 0; i < kDepth; ++i)
    chain.push_back(
        collection("k" + std::to_string(i), "", i ? std::optional("k" + std::to_string(i - 1)) : std::nullopt));
  auto placed = LibraryCollection::placed(chain);
  ASSERT_EQ(placed.size(), static_cast<std::size_t>(kDepth));
  EXPECT_EQ(placed.back().depth, kDepth - 1);
  // The subtree from the root of the chain must contain every key.
  EXPECT_EQ(LibraryCollection::subtree("k0", chain).size(), static_cast<std::size_t>(kDepth));
}

using testkit::collectionChain;
using testkit::sameNameChain;

// What the paths of a chain of `depth` collections named with `nameLength` characters take.
std::size_t chainPathBytes(int depth, std::size_t nameLength) {
  // The path at level L holds L names and L-1 three-byte " / " separators. For 100-character names
  // at depth 2, that is 100 + 203 = 303 bytes.
  std::size_t total = 0;
  for (std::size_t level = 1; level <= static_cast<std::size_t>(depth); ++level)
    total += level * nameLength + 3 * (level - 1);
  return total;
}

// The deepest chain of `nameLength`-character names whose paths fit in `bytes`.
int deepestChainWithin(std::size_t bytes, std::size_t nameLength) {
  // The depth grows while the next level still fits. The result is at least 1, even when a single
  // name exceeds the bytes.
  int depth = 1;
  while (chainPathBytes(depth + 1, nameLength) <= bytes) ++depth;
  return depth;
}

// Paths repeat every name above them; lists whose paths would outgrow the list many times over
// are refused, while libraries of any real shape are placed, a small one with one deep project
// included.
TEST(LibraryCollectionTree, PathsFarLargerThanTheListAreRefused) {
  using Outcome = tests::RefusalRecorder::Outcome;
  struct Case {
    std::string name;
    std::vector<LibraryCollection> list;
    Outcome outcome;
  };
  // The first 20 flat collections are top level and the rest sit under f0 to f19 by i % 20. The
  // flat part is therefore never deeper than one level beside the 12-level chain.
  std::vector<LibraryCollection> library;  // 12 levels of 40-character names, 2,000 flat beside
  for (auto& c : collectionChain(12, 40, "deep")) library.push_back(std::move(c));
  for (int i = 0; i < 2000; ++i)
    library.push_back(collection("f" + std::to_string(i), "Collection " + std::to_string(i),
                                 i >= 20 ? std::optional("f" + std::to_string(i % 20)) : std::nullopt));
  // Every child's path repeats the 100,000-character name. That comes to about 200 MB of paths
  // from about 100 KB of names.
  std::vector<LibraryCollection> wide = {collection("top", std::string(100'000, 'n'))};
  for (int i = 0; i < 2000; ++i) wide.push_back(collection("w" + std::to_string(i), "x", "top"));
  std::vector<LibraryCollection> chains;  // many chains of 40, side by side
  for (int i = 0; i < 50; ++i)
    for (auto& c : collectionChain(40, 20, "r" + std::to_string(i) + "_")) chains.push_back(std::move(c));
  // This is the deepest chain of 100-character names whose paths total at most
  // kPlacedPathsFloorBytes. The two cases built on it pin the refusal at exactly that floor.
  const int withinFloor = deepestChainWithin(kPlacedPathsFloorBytes, 100);
  const std::vector<Case> cases = {
      {"a library 12 levels deep", library, Outcome::accepted},
      {"chains of 40 levels", chains, Outcome::accepted},
      {"160 collections 40 levels deep, three siblings at each level", testkit::deepProject(), Outcome::accepted},
      {"a lone chain of 40 levels of 60-character names", collectionChain(40, 60), Outcome::accepted},
      {"60 collections under a name of 1,000 characters", testkit::longNamedCollection(), Outcome::accepted},
      {"a chain of one name, 84 levels of 15 characters", sameNameChain(84, 15), Outcome::accepted},
      {"a chain of one name, 39 levels of 50 characters", sameNameChain(39, 50), Outcome::accepted},
      {"a chain of one name, 30 levels of 80 characters", sameNameChain(30, 80), Outcome::accepted},
      {"a chain of one name, 22 levels of 200 characters", sameNameChain(22, 200), Outcome::accepted},
      {"a chain whose paths just fit the floor", collectionChain(withinFloor, 100), Outcome::accepted},
      {"a chain whose paths just pass the floor", collectionChain(withinFloor + 1, 100), Outcome::refused},
      {"a chain of 2,000 short names", collectionChain(2000, 10), Outcome::refused},
      {"a chain of 3,000 short names", collectionChain(3000, 10), Outcome::refused},
      {"a chain of 20,000 short names", collectionChain(20000, 10), Outcome::refused},
      {"2,000 children under one long name", wide, Outcome::refused},
  };
  // Each list is placed inside refusals.run, which reports whether placing was accepted or
  // refused.
  tests::RefusalRecorder refusals;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::size_t placed = 0;
    EXPECT_EQ(refusals.run([&] { placed = LibraryCollection::placed(c.list).size(); }), c.outcome);
    if (c.outcome == Outcome::accepted) {
      // An accepted list in these cases must have every entry placed, none dropped.
      EXPECT_EQ(placed, c.list.size());
    }
  }
}

TEST(LibraryCollectionModel, LenientDecodingAndTheTopLevelMarker) {
  // A parent of false, "", or any non-string reads as top level, and a numItems that is not a
  // number reads as 0. A non-string name or a missing key fails the decode.
  tests::expectDecoding<LibraryCollection>({
      {"parent false", R"({"key":"K","name":"N","parentCollection":false,"numItems":3})",
       LibraryCollection{"K", "N", std::nullopt, 3}},
      {"parent empty", R"({"key":"K","parentCollection":""})", LibraryCollection{"K", "", std::nullopt, 0}},
      {"parent a number", R"({"key":"K","parentCollection":7})", LibraryCollection{"K", "", std::nullopt, 0}},
      {"parent kept", R"({"key":"K","parentCollection":"P"})", LibraryCollection{"K", "", "P", 0}},
      {"numItems as text", R"({"key":"K","numItems":"3"})", LibraryCollection{"K", "", std::nullopt, 0}},
      {"name as a number fails", R"({"key":"K","name":1})", std::nullopt},
      {"no key fails", R"({"name":"N"})", std::nullopt},
  });
  // A top-level collection is written back with "parentCollection":false, and numItems is always
  // written.
  EXPECT_EQ(encodeJSON(LibraryCollection{"K", "N", std::nullopt, 2}),
            R"({"key":"K","name":"N","numItems":2,"parentCollection":false})");
  EXPECT_EQ(encodeJSON(LibraryCollection{"K", "N", "P", 0}),
            R"({"key":"K","name":"N","numItems":0,"parentCollection":"P"})");
}

TEST(LibraryCollectionModel, ReplyModels) {
  // The same required keys appear here that the requests test relies on: count and total for tags,
  // and count for collections.
  tests::expectRequiredKeys<LibraryTagsReply>(R"({"count":1,"total":1,"start":0,"tags":["a"]})",
                                              {"count", "total", "start", "tags"});
  tests::expectRequiredKeys<LibraryCollectionsReply>(R"({"count":0,"collections":[]})", {"count", "collections"});
  tests::expectRequiredKeys<CreatedCollection>(R"({"created":"C","name":"N"})", {"created", "name"});
  // Only "collection" is required, and "errors" must be an object mapping item key to message, so
  // a list fails.
  tests::expectDecoding<CollectionMembershipReply>({
      {"only the collection", R"({"collection":"C"})",
       CollectionMembershipReply{"C", std::nullopt, std::nullopt, std::nullopt}},
      {"everything", R"({"collection":"C","added":["a"],"removed":[],"errors":{"b":"no such item"}})",
       CollectionMembershipReply{"C", std::vector<std::string>{"a"}, std::vector<std::string>{},
                                 std::map<std::string, std::string>{{"b", "no such item"}}}},
      {"errors as a list fails", R"({"collection":"C","errors":[]})", std::nullopt},
  });
}

}  // namespace
}  // namespace orvale::api
