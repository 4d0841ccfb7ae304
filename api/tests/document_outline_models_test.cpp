// Decoding and encoding of the outline models: nodes, pinned sources and notes.

#include <gtest/gtest.h>

#include "decoding_table.hpp"
#include "orvale/api/document_outline.hpp"
#include "orvale/api/json_coding.hpp"

namespace orvale::api {
namespace {

using tests::expectDecoding;
using tests::expectRequiredKeys;

// A node with every key, including parentId, holding values unlike the top node's.
const std::string kOutlineFullNode =
    R"({"id":"n2","parentId":"n1","position":1,"depth":1,"path":"1.2","title":"Sources","synopsis":"S",)"
    R"("label":"L","status":"draft","includeInCompile":false,"headingLevel":3,"bodyMarkdown":"# B","rev":4,)"
    R"("wordCount":2,"targetWords":500})";
// Mirrors outlineTopNode field for field. It has no parentId, and its exact text is the expected
// encoding.
const std::string kOutlineTopNode =
    R"({"id":"n1","position":0,"depth":0,"path":"1","title":"T","synopsis":"","label":"","status":"",)"
    R"("includeInCompile":true,"headingLevel":0,"bodyMarkdown":"","rev":0,"wordCount":0,"targetWords":0})";
// Every DocumentSource key, with empty strings for attachmentKey, note and noteId.
const std::string kOutlineSource =
    R"({"id":"s1","nodeId":"n1","itemKey":"K","title":"T","creators":"Doe","year":"1901","attachmentKey":"",)"
    R"("locator":"p. 3","quote":"q","role":"supports","note":"","noteId":"","position":0})";

// The decoded form of kOutlineTopNode, used both as a decoding expectation and as the value whose
// encoding must match that text.
DocumentNode outlineTopNode() {
  return {.id = "n1",
          .parentId = std::nullopt,
          .position = 0,
          .depth = 0,
          .path = "1",
          .title = "T",
          .synopsis = "",
          .label = "",
          .status = "",
          .includeInCompile = true,
          .headingLevel = 0,
          .bodyMarkdown = "",
          .rev = 0,
          .wordCount = 0,
          .targetWords = 0};
}

// Only parentId may be absent. Every other listed key must fail when removed or nulled, even
// fields that may hold empty strings or zero.
TEST(DocumentOutlineModels, EveryKeyButParentIdIsRequired) {
  expectRequiredKeys<DocumentNode>(
      kOutlineFullNode, {"id", "position", "depth", "path", "title", "synopsis", "label", "status", "includeInCompile",
                         "headingLevel", "bodyMarkdown", "rev", "wordCount", "targetWords"});
  expectRequiredKeys<DocumentSource>(
      kOutlineSource, {"id", "nodeId", "itemKey", "title", "creators", "year", "attachmentKey", "locator", "quote",
                       "role", "note", "noteId", "position"});
  expectRequiredKeys<DocumentNote>(R"({"id":"t1","nodeId":"n1","text":"","position":5})",
                                   {"id", "nodeId", "text", "position"});
  expectRequiredKeys<DocumentNodesReply>(R"({"nodes":[]})", {"nodes"});
}

TEST(DocumentOutlineModels, NodesDecodeStrictly) {
  // Built from the top node with every field changed, so it equals kOutlineFullNode when decoded.
  DocumentNode child = outlineTopNode();
  child.id = "n2";
  child.parentId = "n1";
  child.position = 1;
  child.depth = 1;
  child.path = "1.2";
  child.title = "Sources";
  child.synopsis = "S";
  child.label = "L";
  child.status = "draft";
  child.includeInCompile = false;
  child.headingLevel = 3;
  child.bodyMarkdown = "# B";
  child.rev = 4;
  child.wordCount = 2;
  child.targetWords = 500;
  std::string nullParent = kOutlineTopNode;
  // Index 1 is just after the opening brace, so the null parentId becomes the first key.
  nullParent.insert(1, R"("parentId":null,)");
  std::string noPath = kOutlineTopNode;
  // `"path":"1",` is 11 characters, the comma included, so the erase leaves valid JSON without
  // path.
  noPath.erase(noPath.find(R"("path":"1",)"), 11);

  // One bad node fails the whole list, and the nodes keep the service's order. A parentId of 7,
  // includeInCompile as 1 and rev as 1.5 are each refused.
  expectDecoding<DocumentNodesReply>({
      {"every key", R"({"nodes":[)" + kOutlineFullNode + "]}", DocumentNodesReply{{child}}},
      {"parentId absent or null gives none", R"({"nodes":[)" + kOutlineTopNode + "," + nullParent + "]}",
       DocumentNodesReply{{outlineTopNode(), outlineTopNode()}}},
      {"the service's order is kept", R"({"nodes":[)" + kOutlineFullNode + "," + kOutlineTopNode + "]}",
       DocumentNodesReply{{child, outlineTopNode()}}},
      {"a node without path fails the list", R"({"nodes":[)" + kOutlineTopNode + "," + noPath + "]}", std::nullopt},
      {"a parentId of another type",
       R"({"nodes":[)" + std::string(kOutlineTopNode).insert(1, R"("parentId":7,)") + "]}", std::nullopt},
      {"includeInCompile as a number",
       R"({"nodes":[)" + std::string(kOutlineTopNode).replace(kOutlineTopNode.find("true"), 4, "1") + "]}",
       std::nullopt},
      {"a fractional revision",
       R"({"nodes":[)" + std::string(kOutlineTopNode).replace(kOutlineTopNode.find(R"("rev":0)"), 7, R"("rev":1.5)") +
           "]}",
       std::nullopt},
      {"nodes that are not a list", R"({"nodes":{}})", std::nullopt},
  });
}

TEST(DocumentOutlineModels, SourcesAndNotesDecodeStrictly) {
  // All thirteen fields in the same order as the keys of kOutlineSource.
  const DocumentSource source{"s1", "n1", "K", "T", "Doe", "1901", "", "p. 3", "q", "supports", "", "", 0};
  // Replacing the six characters "1901", quotes included, with 1901 makes year a number. Replacing
  // the 18 characters of `"attachmentKey":""` nulls that key. Both must fail, so a pinned source's
  // attachmentKey cannot be null the way a research source's can.
  expectDecoding<DocumentSource>({
      {"every key", kOutlineSource, source},
      {"a year given as a number", std::string(kOutlineSource).replace(kOutlineSource.find(R"("1901")"), 6, "1901"),
       std::nullopt},
      {"an attachment key of null",
       std::string(kOutlineSource).replace(kOutlineSource.find(R"("attachmentKey":"")"), 18, R"("attachmentKey":null)"),
       std::nullopt},
  });
  // position 5.0 is accepted as 5 and the unknown key "other" is ignored. The text keeps its
  // spaces.
  expectDecoding<DocumentNote>({
      {"a note", R"({"id":"t1","nodeId":"n1","text":" x ","position":5.0,"other":1})",
       DocumentNote{"t1", "n1", " x ", 5}},
      {"text as a number", R"({"id":"t1","nodeId":"n1","text":1,"position":5})", std::nullopt},
  });
}

// Encoding writes the reply keys back: a model survives a round trip, a node without a parent
// leaves "parentId" out and a source writes all thirteen keys.
TEST(DocumentOutlineModels, EncodingRoundTrips) {
  // A list holding a full node and a top node, which has no parent, round-trips to an equal list.
  auto nodes = decodeJSON<DocumentNodesReply>(R"({"nodes":[)" + kOutlineFullNode + "," + kOutlineTopNode + "]}");
  EXPECT_EQ(decodeJSON<DocumentNodesReply>(encodeJSON(nodes)), nodes);
  // Exact text equality shows that parentId is left out and that the keys follow this order.
  EXPECT_EQ(encodeJSON(outlineTopNode()), kOutlineTopNode);
  auto source = decodeJSON<DocumentSource>(kOutlineSource);
  // Encoding writes every key back, empty strings included, in the constant's order.
  EXPECT_EQ(encodeJSON(source), kOutlineSource);
  DocumentNote note{"t1", "n1", "x", 2};
  EXPECT_EQ(encodeJSON(note), R"({"id":"t1","nodeId":"n1","text":"x","position":2})");
}

}  // namespace
}  // namespace orvale::api
