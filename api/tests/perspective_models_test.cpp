// Decoding and encoding of the perspective models.

#include <gtest/gtest.h>

#include <unordered_set>

#include "decoding_table.hpp"
#include "orvale/api/json_coding.hpp"
#include "orvale/api/perspective_models.hpp"
#include "perspective_tree_compare.hpp"

namespace orvale::api {
namespace {

using tests::expectDecoding;
using tests::expectRequiredKeys;
using tests::expectSameTree;

// Every other member gets the plain defaults: text type, not required, not inheritable, no
// vocabulary, no authority kind, sort order 0, no vocabulary id.
ArrangementField perspectiveField(std::string key, std::string label) {
  return ArrangementField(std::move(key), std::move(label), "text", false, false, {}, std::nullopt, 0, std::nullopt);
}

TEST(PerspectiveArrangementField, DefaultsLabelToKeyAndEncodesSevenOrNineKeys) {
  // A row expecting std::nullopt is one whose decoding must fail.
  expectDecoding<ArrangementField>({
      {"only a key", R"({"key":"date"})", perspectiveField("date", "date")},
      {"a null label is the key", R"({"key":"date","label":null,"field_type":null})", perspectiveField("date", "date")},
      {"an empty label stays empty", R"({"key":"date","label":""})", perspectiveField("date", "")},
      {"every member",
       R"({"key":"k","label":"L","field_type":"date","is_required":true,"is_inheritable":true,)"
       R"("controlled_vocabulary":["a"],"authority_kind":"place","sort_order":2,"vocabulary_id":"v1"})",
       ArrangementField("k", "L", "date", true, true, {"a"}, "place", 2, "v1")},
      {"a sort order as text fails", R"({"key":"k","sort_order":"2"})", std::nullopt},
      {"without a key", R"({"label":"L"})", std::nullopt},
  });
  // With authority_kind and vocabulary_id absent, those two keys are left out, giving seven keys;
  // the full field below writes all nine.
  EXPECT_EQ(encodeJSON(perspectiveField("k", "")),
            R"({"key":"k","label":"","field_type":"text","is_required":false,"is_inheritable":false,)"
            R"("controlled_vocabulary":[],"sort_order":0})");
  ArrangementField full("k", "L", "date", true, false, {"a"}, "place", 2, "v1");
  EXPECT_EQ(encodeJSON(full),
            R"({"key":"k","label":"L","field_type":"date","is_required":true,"is_inheritable":false,)"
            R"("controlled_vocabulary":["a"],"authority_kind":"place","sort_order":2,"vocabulary_id":"v1"})");
  // Encoding then decoding gives back an equal field.
  EXPECT_EQ(decodeJSON<ArrangementField>(encodeJSON(full)), full);
  // The key serves as the id.
  EXPECT_EQ(full.id(), "k");
}

TEST(PerspectiveTargets, DecodeLenientlyFromAnEmptyObject) {
  // Missing or null members fall back to the defaults, but a member of the wrong type still fails.
  expectDecoding<PerspectiveTarget>({
      {"empty", "{}", PerspectiveTarget{}},
      {"nulls", R"({"kind":null,"item_key":null,"canvas_index":null})", PerspectiveTarget{}},
      {"a canvas", R"({"kind":"canvas","canvas_index":3,"canvas_label":"f. 2r","region":"xywh=0,0,10,10"})",
       PerspectiveTarget{.kind = "canvas", .canvasIndex = 3, .canvasLabel = "f. 2r", .region = "xywh=0,0,10,10"}},
      {"a canvas index as text fails", R"({"canvas_index":"3"})", std::nullopt},
  });
  // A default target's kind is "none", which both empty and null JSON decode to.
  EXPECT_EQ(PerspectiveTarget{}.kind, "none");
}

TEST(PerspectiveModels, PerspectivesAreStrictAndListsAreBareArrays) {
  const std::string valid =
      R"({"id":"p1","name":"Archive","description":"","kind":"custom","is_builtin":false,"sequence_index":0,)"
      R"("connection_id":"c"})";
  // Every one of the seven keys is treated as required, which makes Perspective strict, unlike
  // PerspectiveTarget.
  expectRequiredKeys<Perspective>(
      valid, {"id", "name", "description", "kind", "is_builtin", "sequence_index", "connection_id"});
  // A list is a bare array; the same list wrapped in an object fails.
  expectDecoding<std::vector<Perspective>>({
      {"empty", "[]", std::vector<Perspective>{}},
      {"an object fails", R"({"perspectives":[]})", std::nullopt},
  });
  Perspective p = decodeJSON<Perspective>(valid);
  Perspective renamed = p;
  renamed.name = "Other";
  EXPECT_NE(p, renamed);
  // The name takes part in equality and hashing, so p, renamed and p again leave 2 entries.
  EXPECT_EQ(std::unordered_set<Perspective>({p, renamed, p}).size(), 2u);

  expectRequiredKeys<NodeDeleteSummary>(R"({"label":"L","nodes":3})", {"label", "nodes"});
  // An unknown key is ignored, not an error.
  EXPECT_EQ(decodeJSON<NodeDeleteSummary>(R"({"label":"L","nodes":3,"extra":true})"), (NodeDeleteSummary{"L", 3}));
}

// The leaf holds a null value and an empty target object, and it has no children.
const std::string kPerspectiveLeaf =
    R"({"id":"n2","label":"Box 1","level_id":"l2","level_name":"Box","depth":1,"sequence_index":0,)"
    R"("parent_id":"n1","values":{"colour":null,"count":2},"target":{},"children":[]})";

TEST(PerspectiveNodes, KeepNullValuesCompareByIdAndFailWhenTooDeep) {
  auto leaf = decodeJSON<PerspectiveNode>(kPerspectiveLeaf);
  ASSERT_EQ(leaf.values.size(), 2u);
  EXPECT_TRUE(leaf.values.at("colour").isNull()) << "a JSON null is kept under its key";
  EXPECT_EQ(leaf.parentId, "n1");

  auto root = decodeJSON<PerspectiveNode>(
      R"({"id":"n1","label":"Fonds","level_id":"l1","level_name":"Fonds","depth":0,"sequence_index":0,)"
      R"("values":{},"target":{"kind":"item","item_key":"K1"},"children":[)" +
      kPerspectiveLeaf + "]}");
  // The root JSON has no parent_id, so parentId is empty.
  EXPECT_FALSE(root.parentId);
  // Compared member by member, because == on nodes looks only at ids.
  expectSameTree(decodeJSON<PerspectiveNode>(encodeJSON(root)), root);

  // Label and children both change while the id stays n2.
  PerspectiveNode relabelled = leaf;
  relabelled.label = "Other";
  relabelled.children = {root};
  EXPECT_EQ(relabelled, leaf) << "nodes compare by id alone";
  EXPECT_EQ(std::hash<PerspectiveNode>{}(relabelled), std::hash<PerspectiveNode>{}(leaf));
  EXPECT_NE(relabelled.label, leaf.label) << "which is why trees are compared member by member";

  // target, children and values must each be present, even though target may be an empty object.
  for (const char* key : {"target", "children", "values"}) {
    auto json = nlohmann::json::parse(kPerspectiveLeaf);
    json.erase(key);
    EXPECT_THROW(decodeJSON<PerspectiveNode>(json.dump()), DecodingError) << key;
  }

  // A chain of 10,000 nodes, each the only child of the one before.
  std::string deep;
  // Each step opens a node whose only child is the next, so 10,000 openings are followed by 10,000
  // closings.
  const std::string open = R"({"id":"n","label":"","level_id":"l","level_name":"","depth":0,"sequence_index":0,)"
                           R"("values":{},"target":{},"children":[)";
  for (int i = 0; i < 10'000; ++i) deep += open;
  for (int i = 0; i < 10'000; ++i) deep += "]}";
  // Nesting this deep must fail with DecodingError.
  EXPECT_THROW(decodeJSON<PerspectiveNode>(deep), DecodingError);
}

TEST(PerspectivePlacements, AreStrictWithALenientTarget) {
  // The placement's target is an empty object.
  const std::string valid =
      R"({"perspective_id":"p1","perspective_name":"Archive","node_id":"n2","label":"Box 1","level_name":"Box",)"
      R"("breadcrumb":[{"id":"n1","label":"Fonds"}],"target":{}})";
  expectRequiredKeys<Placement>(
      valid, {"perspective_id", "perspective_name", "node_id", "label", "level_name", "breadcrumb", "target"});
  auto placement = decodeJSON<Placement>(valid);
  EXPECT_EQ(placement.id(), "n2");
  // The empty target decodes to the default target.
  EXPECT_EQ(placement.target, PerspectiveTarget{});
  Placement relabelled = placement;
  relabelled.label = "Box 2";
  // Unlike PerspectiveNode, a placement compares by more than its id: both carry id n2 but differ
  // by label.
  EXPECT_NE(placement, relabelled);
  EXPECT_EQ(std::unordered_set<Placement>({placement, relabelled, placement}).size(), 2u);
  // An absent canvasIndex and a canvasIndex of 0 must stay two entries.
  EXPECT_EQ(std::unordered_set<NodeTargetIn>({NodeTargetIn{}, NodeTargetIn{.canvasIndex = 0}}).size(), 2u);
}

}  // namespace
}  // namespace orvale::api
