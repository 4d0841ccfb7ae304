// Decoding of the workspace models: vocabularies, collections, copy jobs and exhibitions.

#include <gtest/gtest.h>

#include <unordered_set>

#include "decoding_table.hpp"
#include "orvale/api/exhibitions.hpp"
#include "orvale/api/json_coding.hpp"
#include "orvale/api/vocabularies.hpp"
#include "orvale/api/workspace.hpp"

namespace orvale::api {
namespace {

using tests::expectDecoding;
using tests::expectRequiredKeys;

// An absent or null used_by decodes to an empty optional, while [] decodes to an engaged empty
// vector. The two values compare unequal and hash apart.
TEST(WorkspaceVocabulary, UsedByKeepsNoneApartFromEmpty) {
  const VocabularyUse use{"Archive", "l1", "Box", "colour"};
  expectDecoding<Vocabulary>({
      {"without used_by", R"({"id":"v","name":"N","terms":["a","b"],"connection_id":"c"})",
       Vocabulary{"v", "N", {"a", "b"}, std::nullopt, "c"}},
      {"used_by null", R"({"id":"v","name":"N","terms":[],"used_by":null,"connection_id":"c"})",
       Vocabulary{"v", "N", {}, std::nullopt, "c"}},
      {"used_by empty", R"({"id":"v","name":"N","terms":[],"used_by":[],"connection_id":"c"})",
       Vocabulary{"v", "N", {}, std::vector<VocabularyUse>{}, "c"}},
      {"used_by with a use",
       R"({"id":"v","name":"N","terms":[],"connection_id":"c","used_by":[{"perspective_name":"Archive",)"
       R"("level_id":"l1","level_name":"Box","field_key":"colour"}]})",
       Vocabulary{"v", "N", {}, std::vector{use}, "c"}},
      {"an incomplete use fails",
       R"({"id":"v","name":"N","terms":[],"connection_id":"c","used_by":[{"perspective_name":"A"}]})", std::nullopt},
      {"a term that is not text fails", R"({"id":"v","name":"N","terms":[1],"connection_id":"c"})", std::nullopt},
  });
  // used_by is not in this list, since it may be absent.
  expectRequiredKeys<Vocabulary>(R"({"id":"v","name":"N","terms":[],"connection_id":"c"})",
                                 {"id", "name", "terms", "connection_id"});
  expectRequiredKeys<VocabularyUse>(R"({"perspective_name":"A","level_id":"l","level_name":"B","field_key":"k"})",
                                    {"perspective_name", "level_id", "level_name", "field_key"});

  Vocabulary none{"v", "N", {}, std::nullopt, "c"};
  Vocabulary empty{"v", "N", {}, std::vector<VocabularyUse>{}, "c"};
  // An empty used_by is left out of the output rather than written as null.
  EXPECT_EQ(encodeJSON(none), R"({"id":"v","name":"N","terms":[],"connection_id":"c"})");
  EXPECT_EQ(decodeJSON<Vocabulary>(encodeJSON(empty)), empty);
  // Only used_by differs between the two, so equality must compare it as an optional.
  EXPECT_NE(none, empty);
  // The set of none, empty and none holds two values, because only the second none is a duplicate.
  std::unordered_set<Vocabulary> set{none, empty, none};
  EXPECT_EQ(set.size(), 2u);
  // Joining the terms into one string would make these two collide. The test requires that they
  // hash differently.
  EXPECT_NE(std::hash<Vocabulary>{}(Vocabulary{"v", "N", {"ab"}, std::nullopt, "c"}),
            std::hash<Vocabulary>{}(Vocabulary{"v", "N", {"a", "b"}, std::nullopt, "c"}));
  EXPECT_EQ(std::unordered_set<VocabularyUse>({use, use}).size(), 1u);
}

// Only a bare array is read. One element missing its connection_id makes the whole list fail.
TEST(WorkspaceVocabulary, ListIsABareArray) {
  expectDecoding<std::vector<Vocabulary>>({
      {"empty", "[]", std::vector<Vocabulary>{}},
      {"wrapped in an object", R"({"vocabularies":[]})", std::nullopt},
      {"one vocabulary without its connection fails the list",
       R"([{"id":"v","name":"N","terms":[],"connection_id":"c"},{"id":"w","name":"M","terms":[]}])", std::nullopt},
  });
}

// Each row needs both key and name. An empty name is allowed.
TEST(WorkspaceCollections, AreABareArrayOfStrictRows) {
  expectDecoding<std::vector<ProjectCollection>>({
      {"empty", "[]", std::vector<ProjectCollection>{}},
      {"two", R"([{"key":"K1","name":"Letters"},{"key":"K2","name":""}])",
       std::vector<ProjectCollection>{{"K1", "Letters"}, {"K2", ""}}},
      {"an object fails", R"({"collections":[]})", std::nullopt},
      {"a row without a name fails", R"([{"key":"K1"}])", std::nullopt},
  });
}

// A complete reply with all nine keys, shared by the required-key check and the round trip.
const std::string kWorkspaceCopy =
    R"({"id":"j1","status":"done","destination_id":"d","copied":3,"already_there":1,"failed":{"K9":"missing"},)"
    R"("files_total":4,"files_done":4,"error":""})";

// error has to be present even when it is an empty string, as the last entry in this list shows.
TEST(WorkspaceItemCopy, EveryKeyIsRequiredErrorIncluded) {
  expectRequiredKeys<ItemCopy>(kWorkspaceCopy, {"id", "status", "destination_id", "copied", "already_there", "failed",
                                                "files_total", "files_done", "error"});
  expectDecoding<ItemCopy>({
      {"a finished job", kWorkspaceCopy, ItemCopy{"j1", "done", "d", 3, 1, {{"K9", "missing"}}, 4, 4, ""}},
      {"a failed entry that is not text fails",
       R"({"id":"j1","status":"done","destination_id":"d","copied":3,"already_there":1,"failed":{"K9":1},)"
       R"("files_total":4,"files_done":4,"error":""})",
       std::nullopt},
  });
  auto copy = decodeJSON<ItemCopy>(kWorkspaceCopy);
  EXPECT_EQ(decodeJSON<ItemCopy>(encodeJSON(copy)), copy);
}

// The match is exact and case-sensitive, with no trimming, so "Done" and " done" do not count as
// finished.
TEST(WorkspaceItemCopy, OnlyDoneAndFailedAreFinished) {
  const std::vector<std::pair<std::string, bool>> cases = {
      {"done", true},  {"failed", true},  {"", false},      {"running", false},
      {"Done", false}, {"FAILED", false}, {" done", false}, {"failed ", false},
  };
  for (const auto& [status, finished] : cases) {
    SCOPED_TRACE("\"" + status + "\"");
    EXPECT_EQ(ItemCopy{.status = status}.isFinished(), finished);
  }
}

// Only id is required. A missing or null status becomes "draft", a null title becomes "", and a
// value of the wrong type fails.
TEST(WorkspaceExhibition, DefaultsAndPublishedRule) {
  expectDecoding<ExhibitionSummary>({
      {"only an id", R"({"id":"e1"})", ExhibitionSummary{.id = "e1"}},
      {"a null status is a draft", R"({"id":"e1","status":null})", ExhibitionSummary{.id = "e1", .status = "draft"}},
      {"a null title is empty", R"({"id":"e1","title":null})", ExhibitionSummary{.id = "e1"}},
      {"a number for the title fails", R"({"id":"e1","title":5})", std::nullopt},
      {"without an id", R"({"title":"T"})", std::nullopt},
      {"a null id", R"({"id":null})", std::nullopt},
      {"every field",
       R"({"id":"e1","title":"T","subtitle":"S","slug":"t","status":"published","visibility":"public",)"
       R"("published_at":"2026-01-01","updated_at":"2026-02-01","url":"https://x/t"})",
       ExhibitionSummary{"e1", "T", "S", "t", "published", "public", "2026-01-01", "2026-02-01", "https://x/t"}},
  });
  // The default status comes from decoding an object that has only an id.
  EXPECT_EQ(decodeJSON<ExhibitionSummary>(R"({"id":"e1"})").status, "draft");

  const std::vector<std::pair<std::string, bool>> published = {
      {"published", true}, {"draft", false}, {"Published", false}, {"published ", false}, {"", false}};
  for (const auto& [status, expected] : published) {
    SCOPED_TRACE(status);
    // Only the exact string "published" counts as published.
    EXPECT_EQ((ExhibitionSummary{.id = "e", .status = status}.isPublished()), expected);
  }

  // The six string fields are always written, and url, published_at and updated_at only when set.
  EXPECT_EQ(encodeJSON(ExhibitionSummary{.id = "e1"}),
            R"({"id":"e1","title":"","subtitle":"","slug":"","status":"draft","visibility":""})");
  ExhibitionSummary full{"e1", "T", "S", "t", "published", "public", "p", "u", "https://x/t"};
  // The output puts url before the two dates, although the constructor takes it after them.
  EXPECT_EQ(encodeJSON(full),
            R"({"id":"e1","title":"T","subtitle":"S","slug":"t","status":"published","visibility":"public",)"
            R"("url":"https://x/t","published_at":"p","updated_at":"u"})");
  EXPECT_EQ(decodeJSON<ExhibitionSummary>(encodeJSON(full)), full);
  // The two copies of full merge into one entry, and the id-only summary is a second.
  EXPECT_EQ(std::unordered_set<ExhibitionSummary>({full, full, ExhibitionSummary{.id = "e1"}}).size(), 2u);
}

}  // namespace
}  // namespace orvale::api
