// Decoding and encoding of the writing material: the context, its passages, works and research
// documents, the lookups' replies and the writing desk with its earlier work.

#include <gtest/gtest.h>

#include "decoding_table.hpp"
#include "orvale/api/json_coding.hpp"
#include "orvale/api/writing_material.hpp"

namespace orvale::api {
namespace {

using tests::expectDecoding;
using tests::expectRequiredKeys;

// The six members every Context needs. writeContextValue's context field holds the same values.
const std::string kWriteCtx =
    R"({"documentId":"d1","nodeId":"n1","title":"T","synopsis":"S","selection":"","hasWriting":true})";
// Only the seven keys a passage needs. writePassageMinimal is its value, and encoding that value
// must reproduce this string exactly, key order included.
const std::string kWritePassageMinimal =
    R"({"chunkId":"c1","itemKey":"K","attachmentKey":"A","title":"T","creators":"Doe","pageLabel":"xii","text":"x"})";
// Every passage member, in the order the encoder writes them. The round-trip test compares strings
// byte for byte, so a change in the encoder's key order or number form breaks it.
const std::string kWritePassageFull =
    R"({"excerpt":{"start":0,"end":3,"text":"abc"},"chunkId":"c1","itemKey":"K","attachmentKey":"A","title":"T",)"
    R"("creators":"Doe","year":"1901","page":12,"pageLabel":"xii","text":"x","section":"S","score":0.5,)"
    R"("reasons":["topic"]})";
// A work with all seven members; note, synopsis and pinned are the optional ones.
const std::string kWriteWorkFull =
    R"({"itemKey":"K","title":"T","creators":"Doe","year":"1901","note":"N","synopsis":"S","pinned":false})";
// A research document with every member; only id, title and url are required.
const std::string kWriteResearchFull =
    R"({"id":"r1","title":"T","kind":"k","excerpt":"e","url":"https://x.test/r","itemKey":"K","itemKeys":["K"]})";

// A context reply with the given members after the required ones.
std::string writeContextJSON(const std::string& extra = "") {
  // The six required lists come out empty. `extra` is pasted after libraryPassages and before the
  // closing brace, so it must start with a comma: for example `,"research":null`.
  return R"({"context":)" + kWriteCtx +
         R"(,"planNotes":[],"works":[],"sectionPassages":[],"annotations":[],"libraryPassages":[])" + extra + "}";
}

// The value that writeContextJSON() with no extra should decode to: every optional member is
// std::nullopt.
WriteContext writeContextValue() {
  return {.context = {"d1", "n1", "T", "S", "", true},
          .planNotes = {},
          .works = {},
          .research = std::nullopt,
          .sectionPassages = {},
          .annotations = {},
          .libraryPassages = {},
          .focused = std::nullopt,
          .coverage = std::nullopt};
}

WritePassage writePassageMinimal() {
  return {.excerpt = std::nullopt,
          .chunkId = "c1",
          .itemKey = "K",
          .attachmentKey = "A",
          .title = "T",
          .creators = "Doe",
          .year = std::nullopt,
          .page = std::nullopt,
          .pageLabel = "xii",
          .text = "x",
          .section = std::nullopt,
          .score = std::nullopt,
          .reasons = std::nullopt};
}

// Each list names the keys the test holds required for that type. Optional members, such as
// research, focused and coverage on WriteContext or reason on WriteNotesSearch, are left out of
// the lists.
TEST(WritingMaterialModels, RequiredKeys) {
  expectRequiredKeys<WriteContext>(
      writeContextJSON(), {"context", "planNotes", "works", "sectionPassages", "annotations", "libraryPassages"});
  expectRequiredKeys<WriteContext::Context>(kWriteCtx,
                                            {"documentId", "nodeId", "title", "synopsis", "selection", "hasWriting"});
  expectRequiredKeys<WritePassage>(kWritePassageFull,
                                   {"chunkId", "itemKey", "attachmentKey", "title", "creators", "pageLabel", "text"});
  // A work needs only itemKey, title, creators and year.
  expectRequiredKeys<WriteWork>(kWriteWorkFull, {"itemKey", "title", "creators", "year"});
  expectRequiredKeys<WriteResearchDocument>(kWriteResearchFull, {"id", "title", "url"});
  expectRequiredKeys<WriteContext::Focused>(
      R"({"work":)" + kWriteWorkFull + R"(,"relevance":"high","passages":[],"annotations":[]})",
      {"work", "relevance", "passages", "annotations"});
  expectRequiredKeys<WriteContext::Coverage>(R"({"indexed":1,"indexable":2,"pending":3})",
                                             {"indexed", "indexable", "pending"});
  expectRequiredKeys<WriteMentions>(R"({"works":[],"annotations":[],"summaries":[]})",
                                    {"works", "annotations", "summaries"});
  // Only notes is required here; reason may be absent.
  expectRequiredKeys<WriteNotesSearch>(R"({"notes":[],"reason":"r"})", {"notes"});
}

TEST(WritingMaterialModels, ContextEdgeCases) {
  // The variants below are expected results for the table: empty research, integral coverage, one
  // work and one section passage.
  WriteContext withEmptyResearch = writeContextValue();
  withEmptyResearch.research = std::vector<WriteResearchDocument>{};
  WriteContext withCounts = writeContextValue();
  withCounts.coverage = WriteContext::Coverage{40, 42, 2};
  WriteContext withWork = writeContextValue();
  // The three optional members of the work are absent. The "pinned":null row decodes to this same
  // value, so a null pinned counts as absent.
  withWork.works = {{"K", "T", "Doe", "1901", std::nullopt, std::nullopt, std::nullopt}};
  WriteContext withPassage = writeContextValue();
  withPassage.sectionPassages = {writePassageMinimal()};

  // Rows that end in std::nullopt are inputs expected not to decode. A null research reads as
  // absent, but an empty list stays distinct. Coverage counts given as reals pass when they are
  // integral (40.0 reads as 40) and fail when fractional (1.5). The replace lengths are the
  // lengths of the text they overwrite: `"works":[]` is 10 characters, `"planNotes":[]` is 14,
  // `"hasWriting":true` is 17 and `"sectionPassages":[]` is 20. writeContextJSON() returns the
  // same string on each call, so an offset found in one copy fits the other.
  expectDecoding<WriteContext>({
      {"research absent", writeContextJSON(), writeContextValue()},
      {"research null", writeContextJSON(R"(,"research":null)"), writeContextValue()},
      {"research empty", writeContextJSON(R"(,"research":[])"), withEmptyResearch},
      {"focused and coverage null", writeContextJSON(R"(,"focused":null,"coverage":null)"), writeContextValue()},
      {"coverage given as reals", writeContextJSON(R"(,"coverage":{"indexed":40.0,"indexable":42,"pending":2})"),
       withCounts},
      {"a fractional count", writeContextJSON(R"(,"coverage":{"indexed":1.5,"indexable":42,"pending":2})"),
       std::nullopt},
      {"a work whose pinned is null",
       writeContextJSON().replace(writeContextJSON().find(R"("works":[])"), 10,
                                  R"("works":[{"itemKey":"K","title":"T",)"
                                  R"("creators":"Doe","year":"1901","pinned":null}])"),
       withWork},
      {"a work without year",
       writeContextJSON().replace(writeContextJSON().find(R"("works":[])"), 10,
                                  R"("works":[{"itemKey":"K","title":"T","creators":"Doe"}])"),
       std::nullopt},
      {"a passage with only its required keys",
       writeContextJSON().replace(writeContextJSON().find(R"("sectionPassages":[])"), 20,
                                  R"("sectionPassages":[)" + kWritePassageMinimal + "]"),
       withPassage},
      {"a passage without pageLabel",
       writeContextJSON().replace(writeContextJSON().find(R"("sectionPassages":[])"), 20,
                                  R"("sectionPassages":[{"chunkId":"c1","itemKey":"K","attachmentKey":"A",)"
                                  R"("title":"T","creators":"Doe","text":"x"}])"),
       std::nullopt},
      {"a plan note without text",
       writeContextJSON().replace(writeContextJSON().find(R"("planNotes":[])"), 14, R"("planNotes":[{"id":"p1"}])"),
       std::nullopt},
      {"hasWriting as text",
       writeContextJSON().replace(writeContextJSON().find(R"("hasWriting":true)"), 17, R"("hasWriting":"true")"),
       std::nullopt},
  });

  // Absent and empty research each come back as they were.
  EXPECT_EQ(encodeJSON(writeContextValue()).find("research"), std::string::npos);
  // An empty research list must be written out as a list rather than dropped, or it would decode
  // back as std::nullopt.
  EXPECT_EQ(decodeJSON<WriteContext>(encodeJSON(withEmptyResearch)), withEmptyResearch);
}

TEST(WritingMaterialModels, PassagesWorksAndResearchRoundTrip) {
  // Fully populated passages, works and research documents must encode back to their source
  // strings byte for byte, so page is written as the integer 12 and score as 0.5.
  auto passage = decodeJSON<WritePassage>(kWritePassageFull);
  EXPECT_EQ(encodeJSON(passage), kWritePassageFull);
  EXPECT_EQ(encodeJSON(writePassageMinimal()), kWritePassageMinimal);
  EXPECT_EQ(encodeJSON(decodeJSON<WriteWork>(kWriteWorkFull)), kWriteWorkFull);
  EXPECT_EQ(encodeJSON(decodeJSON<WriteResearchDocument>(kWriteResearchFull)), kWriteResearchFull);
  // The excerpt decodes to start 0, end 3, text "abc".
  EXPECT_EQ(passage.excerpt, (WritePassage::Excerpt{0, 3, "abc"}));
  // A page given as a string fails, and an excerpt without text fails the whole passage.
  expectDecoding<WritePassage>({
      {"a page given as text",
       R"({"chunkId":"c1","itemKey":"K","attachmentKey":"A","title":"T","creators":"",)"
       R"("pageLabel":"","text":"","page":"12"})",
       std::nullopt},
      {"an excerpt without text",
       R"({"chunkId":"c1","itemKey":"K","attachmentKey":"A","title":"T","creators":"",)"
       R"("pageLabel":"","text":"","excerpt":{"start":0,"end":1}})",
       std::nullopt},
  });
}

TEST(WritingMaterialModels, LookupReplies) {
  // An absent reason and a null reason both decode to std::nullopt. A reply without notes fails,
  // even when it has a reason.
  expectDecoding<WriteNotesSearch>({
      {"no reason", R"({"notes":[]})", WriteNotesSearch{{}, std::nullopt}},
      {"a null reason", R"({"notes":[],"reason":null})", WriteNotesSearch{{}, std::nullopt}},
      {"a reason", R"({"notes":[],"reason":"r"})", WriteNotesSearch{{}, "r"}},
      {"no notes", R"({"reason":"r"})", std::nullopt},
  });
  // All three lists are required. One summary without url is enough to fail the whole reply.
  expectDecoding<WriteMentions>({
      {"three empty lists", R"({"works":[],"annotations":[],"summaries":[]})", WriteMentions{}},
      {"no summaries", R"({"works":[],"annotations":[]})", std::nullopt},
      {"a summary without url", R"({"works":[],"annotations":[],"summaries":[{"id":"r","title":"T"}]})", std::nullopt},
  });
}

// --- the writing desk ---

const std::string kWriteEarlier =
    R"({"id":"e1","kind":"plan_note","originId":"p1","title":"T","text":"x","itemKeys":["K"],"locator":{},)"
    R"("score":0.5,"reasons":["r"]})";

// The value of kWriteEarlier. Its `"locator":{}` decodes to a locator with every member empty, and
// madeAt is absent.
EarlierWork writeEarlierValue() {
  return {.id = "e1",
          .kind = EarlierWork::Kind::planNote,
          .originId = "p1",
          .title = "T",
          .text = "x",
          .itemKeys = {"K"},
          .locator = {},
          .madeAt = std::nullopt,
          .score = 0.5,
          .reasons = {"r"}};
}

// A desk reply: the context's members, then `extra`.
std::string writeDeskJSON(const std::string& extra) {
  // Removes the context reply's closing brace, so that `extra` joins the context's members at the
  // same top level instead of nesting inside them.
  auto context = writeContextJSON();
  context.pop_back();
  return context + extra + "}";
}

TEST(WritingMaterialModels, DeskDecodesFlat) {
  // Both an absent earlier and a null earlier decode to an empty list. Unlike research, no
  // distinction between absent and empty survives.
  WritingDesk empty{writeContextValue(), {}, {}};
  WritingDesk withEarlier{writeContextValue(), {writeEarlierValue()}, {}};
  WritingDesk withAnalysis{writeContextValue(), {}, {writeEarlierValue(), writeEarlierValue()}};
  // A desk whose material is nested under "material" is rejected; the members must stand flat.
  // earlier must be a list, and one malformed entry fails the whole desk.
  expectDecoding<WritingDesk>({
      {"neither earlier nor analysis", writeDeskJSON(""), empty},
      {"earlier null, analysis empty", writeDeskJSON(R"(,"earlier":null,"analysis":[])"), empty},
      {"earlier given", writeDeskJSON(R"(,"earlier":[)" + kWriteEarlier + "]"), withEarlier},
      {"analysis keeps the service's order",
       writeDeskJSON(R"(,"analysis":[)" + kWriteEarlier + "," + kWriteEarlier + "]"), withAnalysis},
      {"the material nested under a member of its own", R"({"material":)" + writeContextJSON() + "}", std::nullopt},
      {"earlier that is not a list", writeDeskJSON(R"(,"earlier":{})"), std::nullopt},
      {"one malformed entry fails the desk", writeDeskJSON(R"(,"earlier":[)" + kWriteEarlier + R"(,{"id":"e2"}])"),
       std::nullopt},
  });
}

TEST(WritingMaterialModels, EarlierWorkKindsAndLocators) {
  // The raw names are snake_case. Each of the nine kinds is checked in both directions, so toRaw
  // and fromRaw invert each other on these.
  const std::vector<std::pair<std::string, EarlierWork::Kind>> kinds = {
      {"synopsis", EarlierWork::Kind::synopsis},
      {"plan_note", EarlierWork::Kind::planNote},
      {"pin", EarlierWork::Kind::pin},
      {"ask_turn", EarlierWork::Kind::askTurn},
      {"analysis_unit", EarlierWork::Kind::analysisUnit},
      {"entity", EarlierWork::Kind::entity},
      {"digest", EarlierWork::Kind::digest},
      {"document", EarlierWork::Kind::document},
      {"synthesis", EarlierWork::Kind::synthesis},
  };
  for (const auto& [raw, kind] : kinds) {
    EXPECT_EQ(toRaw(kind), raw);
    EXPECT_EQ(fromRaw<EarlierWork::Kind>(raw), kind);
  }

  // Rebuilds kWriteEarlier with one member changed. An empty value removes the member; any other
  // value is parsed as JSON and set. The dump's key order may differ from kWriteEarlier's, which
  // does not matter for decoding.
  auto earlierWith = [](const std::string& member, const std::string& value) {
    auto json = nlohmann::json::parse(kWriteEarlier);
    if (value.empty())
      json.erase(member);
    else
      json[member] = nlohmann::json::parse(value);
    return json.dump();
  };
  EarlierWork withMadeAt = writeEarlierValue();
  // madeAt is expected to be kept as the very string given.
  withMadeAt.madeAt = "2026-01-02";
  EarlierWork located = writeEarlierValue();
  // Every locator member is set. The JSON below writes unit as 3.0, which must decode to the
  // integer 3.
  located.locator = {.documentId = "d1",
                     .nodeId = "n1",
                     .noteId = "t1",
                     .threadId = "th",
                     .turnId = "tu",
                     .itemKey = "K",
                     .unitId = "u1",
                     .unit = 3,
                     .work = "w",
                     .label = "l",
                     .date = "1901",
                     .page = 12,
                     .locator = "p. 12"};
  EarlierWork synthesis = writeEarlierValue();
  synthesis.kind = EarlierWork::Kind::synthesis;

  // Null locator members read as absent, while a unit given as a string and a fractional page are
  // rejected. A kind matches only its exact snake_case raw name, so capitals and the case name
  // fail. score, reasons and locator are required, though the locator may be an empty object.
  expectDecoding<EarlierWork>({
      {"an empty locator", kWriteEarlier, writeEarlierValue()},
      {"a locator with every member",
       earlierWith("locator", R"({"documentId":"d1","nodeId":"n1","noteId":"t1","threadId":"th","turnId":"tu",)"
                              R"("itemKey":"K","unitId":"u1","unit":3.0,"work":"w","label":"l","date":"1901",)"
                              R"("page":12,"locator":"p. 12"})"),
       located},
      {"a locator of nulls", earlierWith("locator", R"({"documentId":null,"unit":null,"page":null})"),
       writeEarlierValue()},
      {"a unit given as text", earlierWith("locator", R"({"unit":"3"})"), std::nullopt},
      {"a fractional page", earlierWith("locator", R"({"page":1.5})"), std::nullopt},
      {"a madeAt", earlierWith("madeAt", R"("2026-01-02")"), withMadeAt},
      {"a null madeAt", earlierWith("madeAt", "null"), writeEarlierValue()},
      {"synthesis", earlierWith("kind", R"("synthesis")"), synthesis},
      {"the kind in capitals", earlierWith("kind", R"("PLAN_NOTE")"), std::nullopt},
      {"the case name as kind", earlierWith("kind", R"("planNote")"), std::nullopt},
      {"an unknown kind", earlierWith("kind", R"("draft")"), std::nullopt},
      {"no score", earlierWith("score", ""), std::nullopt},
      {"no reasons", earlierWith("reasons", ""), std::nullopt},
      {"no locator", earlierWith("locator", ""), std::nullopt},
  });
}

// The material's members and both lists stand at the top level, the lists even when empty.
TEST(WritingMaterialModels, DeskEncodesFlat) {
  WritingDesk desk{writeContextValue(), {}, {}};
  auto context = writeContextJSON();
  context.pop_back();
  // The encoder writes empty earlier and analysis lists rather than omitting them, and puts them
  // after libraryPassages.
  EXPECT_EQ(encodeJSON(desk), context + R"(,"earlier":[],"analysis":[]})");
  desk.analysis = {writeEarlierValue()};
  // A desk with one analysis entry survives a round trip.
  EXPECT_EQ(decodeJSON<WritingDesk>(encodeJSON(desk)), desk);
  // Encoding writes an empty locator as {} and leaves out an absent madeAt, matching kWriteEarlier
  // exactly.
  EXPECT_EQ(encodeJSON(writeEarlierValue()), kWriteEarlier);
}

}  // namespace
}  // namespace orvale::api
