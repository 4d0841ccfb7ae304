// Decoding and encoding of the repository list, node replies, created items, references and the tree.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "catalogue_decoding.hpp"
#include "orvale/api/catalogue.hpp"
#include "orvale/api/json_coding.hpp"

namespace orvale::api {
namespace {

using catalogue_test::as;
using catalogue_test::expectAllRefused;

// --- repositories and manuscript rows ---

TEST(CatalogueRepositoryModel, LenientKeysTakeTheirDefaults) {
  // Each case pairs a reply body with the repository it must decode to: id, title, reference code,
  // latitude, longitude, place label, manuscript rows.
  struct Case {
    std::string json;
    CatalogueRepository expected;
  };
  // A missing key and an explicit null both give the default: empty strings, absent coordinates,
  // no manuscripts. Unknown keys are ignored, and the integer latitude 3 decodes as 3.0.
  const std::vector<Case> cases = {
      {R"({"id":"r","title":"T"})", {"r", "T", "", std::nullopt, std::nullopt, "", {}}},
      {R"({"id":"r","title":"T","reference_code":null,"place_label":null,"manuscripts":null})",
       {"r", "T", "", std::nullopt, std::nullopt, "", {}}},
      {R"({"id":"r","title":"T","reference_code":"BAV","latitude":41.9,"longitude":12.45,"place_label":"Rome",)"
       R"("manuscripts":[{"id":"m","title":"","shelfmark":"Vat. lat. 1","repository":"BAV","item_key":"","node_id":"n"}]})",
       {"r", "T", "BAV", 41.9, 12.45, "Rome", {{"m", "", "Vat. lat. 1", "BAV", "", "n"}}}},
      {R"({"id":"r","title":"T","latitude":3,"unknown":[1]})", {"r", "T", "", 3.0, std::nullopt, "", {}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.json);
    EXPECT_EQ(decodeJSON<CatalogueRepository>(c.json), c.expected);
  }
}

// isLocated needs both latitude and longitude present; 0.0 counts as present, so only absence
// matters, never the value.
TEST(CatalogueRepositoryModel, IsLocatedNeedsBothCoordinates) {
  CatalogueRepository r{"r", "T", "", std::nullopt, std::nullopt, "", {}};
  EXPECT_FALSE(r.isLocated());
  r.latitude = 0.0;
  EXPECT_FALSE(r.isLocated());
  r.longitude = 0.0;
  EXPECT_TRUE(r.isLocated());
  r.latitude.reset();
  EXPECT_FALSE(r.isLocated());
}

TEST(CatalogueRepositoryModel, EncodesInItsKeyOrderAndLeavesAbsentCoordinatesOut) {
  CatalogueRepository r{"r", "T", "", 41.5, std::nullopt, "", {}};
  // Keys come out in the model's own order (id, title, latitude, manuscripts, reference_code,
  // place_label). The absent longitude is left out, while the empty strings are still written.
  EXPECT_EQ(encodeJSON(r),
            R"({"id":"r","title":"T","latitude":41.5,"manuscripts":[],"reference_code":"","place_label":""})");
  CatalogueManuscriptRow row{"m", "t", "s", "R", "", std::nullopt};
  // An absent node id is omitted, but an empty item_key is still written.
  EXPECT_EQ(encodeJSON(row), R"({"id":"m","title":"t","shelfmark":"s","repository":"R","item_key":""})");
}

TEST(CatalogueManuscriptRowModel, DisplayNameAndItemFlag) {
  struct Case {
    std::string shelfmark, title, itemKey;
    std::string displayName;
    bool hasItem;
  };
  // displayName uses the shelfmark when it is non-empty, else the title, else "(untitled)".
  // hasItem is true whenever itemKey is non-empty, so a single space counts as an item.
  const std::vector<Case> cases = {
      {"Vat. lat. 1", "Gospels", "", "Vat. lat. 1", false},
      {"", "Gospels", "K", "Gospels", true},
      {"", "", " ", "(untitled)", true},
      {" ", "Gospels", "", " ", false},  // nothing is trimmed
  };
  for (const auto& c : cases) {
    CatalogueManuscriptRow row{"m", c.title, c.shelfmark, "R", c.itemKey, std::nullopt};
    EXPECT_EQ(row.displayName(), c.displayName);
    EXPECT_EQ(row.hasItem(), c.hasItem);
  }
}

// --- small replies ---

TEST(CatalogueSmallReplies, NodeRefDeletionAndCreatedItem) {
  // The extra key "x" is ignored, and only id, title and level are kept.
  EXPECT_EQ(decodeJSON<CatalogueNodeRef>(R"({"id":"n","title":"T","level":"repository","x":1})"),
            (CatalogueNodeRef{"n", "T", "repository"}));
  EXPECT_EQ(decodeJSON<CatalogueNodeDeletion>(R"({"title":"T","nodes":3,"manuscripts":12})"),
            (CatalogueNodeDeletion{"T", 3, 12}));

  // CreatedItem reads "created" first and uses "key" only when "created" is null or missing.
  // Encoding writes only "created", which the decoder reads back, so the round trip holds.
  EXPECT_EQ(decodeJSON<CreatedItem>(R"({"created":"K1","key":"K2"})").key, "K1");
  EXPECT_EQ(decodeJSON<CreatedItem>(R"({"created":null,"key":"K2"})").key, "K2");
  EXPECT_EQ(decodeJSON<CreatedItem>(R"({"key":"K3"})").key, "K3");
  EXPECT_EQ(encodeJSON(CreatedItem{"K"}), R"({"created":"K"})");
  EXPECT_EQ(decodeJSON<CreatedItem>(encodeJSON(CreatedItem{"K"})).key, "K");
}

// --- references ---

TEST(ReferencePlanStepModel, NoveltyIsACaseSensitivePrefix) {
  // isNew means kind starts with exactly "new_": case matters, "new" is one character short, and
  // "renew_series" fails because the prefix must open the text.
  const std::vector<std::pair<std::string, bool>> cases = {
      {"new_series", true},  {"new_", true}, {"series", false},       {"New_series", false},
      {"NEW_series", false}, {"new", false}, {"renew_series", false},
  };
  for (const auto& [kind, isNew] : cases) EXPECT_EQ((ReferencePlanStep{kind, "L", "series"}.isNew()), isNew) << kind;
}

TEST(ReferencePlanStepModel, IdentityJoinsTheThreeTextsWithoutEscaping) {
  // id joins kind, label and level with "|" as they are. An empty label yields "||", and because
  // "|" inside a text is not escaped, two different steps can share one id, as the second check
  // shows.
  EXPECT_EQ((ReferencePlanStep{"new_series", "", "series"}.id()), "new_series||series");
  EXPECT_EQ((ReferencePlanStep{"a|b", "c", "d"}.id()), (ReferencePlanStep{"a", "b|c", "d"}.id()));
}

TEST(ReferenceModels, DecodeAndReencode) {
  auto plan = decodeJSON<ReferencePlan>(
      R"({"steps":[{"kind":"repository","label":"BAV","level":"repository"},)"
      R"({"kind":"new_manuscript","label":"Vat. lat. 1","level":"manuscript"}],"creates":{"nodes":0,"manuscripts":1},"reuses":1})");
  ASSERT_EQ(plan.steps.size(), 2u);
  EXPECT_FALSE(plan.steps[0].isNew());
  EXPECT_TRUE(plan.steps[1].isNew());
  EXPECT_EQ(plan.creates, (ReferencePlan::Creates{0, 1}));
  EXPECT_EQ(plan.reuses, 1);
  // Encoding the decoded plan and decoding it again gives an equal plan.
  EXPECT_EQ(decodeJSON<ReferencePlan>(encodeJSON(plan)), plan);

  // Built as nodesCreated 1, manuscriptsCreated 2, reused 3, nodeId "n", then the created and
  // existing lists. The encoded key order differs: reused, manuscripts, existing_manuscripts,
  // nodes_created, manuscripts_created, node_id.
  ReferenceResult result{1, 2, 3, "n", {{"m", "BAV 1"}}, std::vector<ReferenceResult::Created>{}};
  EXPECT_EQ(encodeJSON(result),
            R"({"reused":3,"manuscripts":[{"id":"m","reference_code":"BAV 1"}],"existing_manuscripts":[],)"
            R"("nodes_created":1,"manuscripts_created":2,"node_id":"n"})");
  EXPECT_EQ(decodeJSON<ReferenceResult>(encodeJSON(result)), result);
}

TEST(ReferenceResultModel, AbsentExistingManuscriptsDifferFromAnEmptyList) {
  // The head is left unclosed so that each variant below appends its own tail.
  const std::string head = R"({"nodes_created":0,"manuscripts_created":0,"reused":1,"manuscripts":[])";
  auto missing = decodeJSON<ReferenceResult>(head + "}");
  auto null = decodeJSON<ReferenceResult>(head + R"(,"existing_manuscripts":null,"node_id":null})");
  auto empty = decodeJSON<ReferenceResult>(head + R"(,"existing_manuscripts":[]})");
  auto listed = decodeJSON<ReferenceResult>(head + R"(,"existing_manuscripts":[{"id":"m","reference_code":"R"}]})");

  // A missing key and null both leave existingManuscripts unset, while [] gives a present empty
  // list, so "not reported" stays distinct from "none found".
  EXPECT_FALSE(missing.existingManuscripts.has_value());
  EXPECT_FALSE(missing.nodeId.has_value());
  EXPECT_FALSE(null.existingManuscripts.has_value());
  ASSERT_TRUE(empty.existingManuscripts.has_value());
  EXPECT_TRUE(empty.existingManuscripts->empty());
  EXPECT_EQ(listed.existingManuscripts, (std::vector<ReferenceResult::Created>{{"m", "R"}}));

  // Unset optionals are left out of the encoding altogether rather than written as null.
  EXPECT_EQ(encodeJSON(missing), R"({"reused":1,"manuscripts":[],"nodes_created":0,"manuscripts_created":0})");
}

// --- tree ---

TEST(CatalogueTreeModel, ANodeNeedsOnlyItsId) {
  // Only id is required; the texts default to "" and the three lists to empty.
  auto node = decodeJSON<CatalogueNode>(R"({"id":"n"})");
  EXPECT_EQ(node, (CatalogueNode{"n", "", "", "", {}, {}, {}}));
  // Unlike the repository's coordinates, every node field is written, even when empty.
  EXPECT_EQ(
      encodeJSON(node),
      R"({"id":"n","title":"","level":"","children":[],"manuscripts":[],"reference_code":"","alternative_names":[]})");
  // Nulls on every optional key decode to the same node as missing keys.
  EXPECT_EQ(
      decodeJSON<CatalogueNode>(
          R"({"id":"n","title":null,"level":null,"reference_code":null,"alternative_names":null,"children":null,"manuscripts":null})"),
      node);
}

TEST(CatalogueTreeModel, DecodesAWholeTree) {
  auto tree = decodeJSON<CatalogueTree>(R"({
    "nodes":[{"id":"r","title":"BAV","level":"repository","reference_code":"BAV","alternative_names":["Vaticana"],
              "children":[{"id":"f","title":"Vat. lat.","children":[{"id":"s"}],
                           "manuscripts":[{"id":"m","title":"Gospels","reference_code":"Vat. lat. 1","item_key":""}]}]}],
    "counts":{"nodes":3,"manuscripts":2.0}})");
  ASSERT_EQ(tree.nodes.size(), 1u);
  const auto& root = tree.nodes[0];
  EXPECT_EQ(root.alternativeNames, std::vector<std::string>{"Vaticana"});
  ASSERT_EQ(root.children.size(), 1u);
  EXPECT_EQ(root.children[0].children[0].id, "s");
  EXPECT_EQ(root.children[0].manuscripts[0], (CatalogueTreeManuscript{"m", "Gospels", "Vat. lat. 1", ""}));
  EXPECT_EQ(tree.counts, (CatalogueTree::Counts{3, 2}));
  EXPECT_EQ(decodeJSON<CatalogueTree>(encodeJSON(tree)), tree);
}

// A chain of `levels` nodes, each the only child of the one above.
std::string nestedNodes(std::size_t levels) {
  // Builds from the leaf outward: each pass wraps the current text as the only child of a node
  // "n". For example, levels 3 gives n, then n, then leaf.
  std::string json = R"({"id":"leaf"})";
  for (std::size_t i = 1; i < levels; ++i) json = R"({"id":"n","children":[)" + json + "]}";
  return json;
}

TEST(CatalogueTreeModel, DeepNestingIsRefusedWithADecodingError) {
  // Exactly kMaxCatalogueNodeDepth levels still decode. The loop then walks the first children and
  // counts them, to show the whole chain was kept and not cut short.
  auto deepest = decodeJSON<CatalogueNode>(nestedNodes(kMaxCatalogueNodeDepth));
  const CatalogueNode* node = &deepest;
  std::size_t depth = 1;
  while (!node->children.empty()) node = &node->children[0], ++depth;
  EXPECT_EQ(depth, kMaxCatalogueNodeDepth);

  try {
    // One level more, inside a tree, is refused with a DecodingError whose message cites a limit
    // of 64 levels, so the limit also holds for nodes nested in a tree.
    decodeJSON<CatalogueTree>(R"({"nodes":[)" + nestedNodes(kMaxCatalogueNodeDepth + 1) +
                              R"(],"counts":{"nodes":0,"manuscripts":0}})");
    FAIL() << "expected the nesting to be refused";
  } catch (const DecodingError& e) {
    EXPECT_THAT(e.what(), ::testing::HasSubstr("nested more than 64 levels"));
  }
}

TEST(CatalogueModels, MalformedRepliesFailAsAWhole) {
  // The fields of a manuscript row without item_key, shared by the cases below.
  const std::string manuscriptRow = R"("id":"m","title":"t","shelfmark":"s","repository":"R")";
  // Each case names a malformed reply, the type it is decoded as, and the body. Each must fail
  // outright instead of producing a partial value. The cases include wrong types, missing required
  // keys, null item_key, fractional counts, and a missing id three levels deep.
  expectAllRefused({
      {"repository latitude as text", as<CatalogueRepository>(), R"({"id":"r","title":"T","latitude":"41"})"},
      {"repository without title", as<CatalogueRepository>(), R"({"id":"r"})"},
      {"repository with a numeric reference code", as<CatalogueRepository>(),
       R"({"id":"r","title":"T","reference_code":5})"},
      {"one row without item_key", as<CatalogueRepository>(),
       R"({"id":"r","title":"T","manuscripts":[{)" + manuscriptRow + "}]}"},
      {"row with null item_key", as<CatalogueManuscriptRow>(), "{" + manuscriptRow + R"(,"item_key":null})"},
      {"node ref without level", as<CatalogueNodeRef>(), R"({"id":"n","title":"T"})"},
      {"deletion without title", as<CatalogueNodeDeletion>(), R"({"nodes":3,"manuscripts":12})"},
      {"created of the wrong type", as<CreatedItem>(), R"({"created":5,"key":"K"})"},
      {"created item with neither key", as<CreatedItem>(), R"({"created":null})"},
      {"plan without reuses", as<ReferencePlan>(), R"({"steps":[],"creates":{"nodes":0,"manuscripts":0}})"},
      {"plan without creates", as<ReferencePlan>(), R"({"steps":[],"reuses":0})"},
      {"step without level", as<ReferencePlan>(),
       R"({"steps":[{"kind":"k","label":"l"}],"creates":{"nodes":0,"manuscripts":0},"reuses":0})"},
      {"result without manuscripts", as<ReferenceResult>(),
       R"({"nodes_created":0,"manuscripts_created":0,"reused":0})"},
      {"result with a count of 1.5", as<ReferenceResult>(),
       R"({"nodes_created":1.5,"manuscripts_created":0,"reused":0,"manuscripts":[]})"},
      {"node without id three levels down", as<CatalogueTree>(),
       R"({"nodes":[{"id":"a","children":[{"id":"b","children":[{"title":"c"}]}]}],"counts":{"nodes":3,"manuscripts":0}})"},
      {"tree manuscript with null item_key", as<CatalogueTree>(),
       R"({"nodes":[{"id":"a","manuscripts":[{"id":"m","title":"t","reference_code":"r","item_key":null}]}],"counts":{"nodes":1,"manuscripts":1}})"},
      {"tree manuscript without reference_code", as<CatalogueNode>(),
       R"({"id":"a","manuscripts":[{"id":"m","title":"t","item_key":""}]})"},
      {"children as text", as<CatalogueNode>(), R"({"id":"a","children":"none"})"},
      {"node title as a number", as<CatalogueNode>(), R"({"id":"a","title":7})"},
      {"tree without counts", as<CatalogueTree>(), R"({"nodes":[]})"},
      {"counts without manuscripts", as<CatalogueTree>(), R"({"nodes":[],"counts":{"nodes":0}})"},
      {"counts of 2.5", as<CatalogueTree>(), R"({"nodes":[],"counts":{"nodes":2.5,"manuscripts":0}})"},
  });
}

}  // namespace
}  // namespace orvale::api
