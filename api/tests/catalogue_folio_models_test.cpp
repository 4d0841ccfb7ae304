// Decoding and encoding of folio states, label overrides, numbering systems and placements.

#include <gtest/gtest.h>

#include "catalogue_decoding.hpp"
#include "orvale/api/catalogue.hpp"
#include "orvale/api/json_coding.hpp"

namespace orvale::api {
namespace {

using catalogue_test::as;
using catalogue_test::expectAllRefused;

// Decoding is lenient below the required keys. A manuscript needs only id, a folio id and
// sequence_index, and a capture id. A null position, label or page_id counts as missing, giving 0,
// "" and nullopt, and a null manuscript gives nullopt.
TEST(CatalogueFolioModels, LenientFoliosCapturesAndHeaders) {
  auto state = decodeJSON<CatalogueFolioState>(R"({
    "manuscript":{"id":"m"},
    "folios":[{"id":"p1","sequence_index":0},
              {"id":"p2","sequence_index":1,"label":"1v","override":"","labels_by_system":{"modern":"2"},
               "captures":[{"id":"c1","position":0,"label":"IMG_1","status":"ready","page_id":"p2","error":"","facsimile_id":"f"}]}],
    "pool":[{"id":"c2"},{"id":"c3","position":null,"label":null,"page_id":null}]})");

  EXPECT_EQ(state.manuscript, (CatalogueFolioManuscript{"m", "", "", {}}));
  ASSERT_EQ(state.folios.size(), 2u);
  EXPECT_EQ(state.folios[0], (CatalogueFolio{"p1", 0, "", "", {}, {}}));
  EXPECT_EQ(state.folios[1].labelsBySystem, (std::map<std::string, std::string>{{"modern", "2"}}));
  EXPECT_EQ(state.folios[1].captures[0], (CatalogueCapture{"c1", 0, "IMG_1", "ready", "p2", "", "f"}));
  // The defaults a capture with only an id decodes to.
  const CatalogueCapture bare{"c2", 0, "", "", std::nullopt, "", ""};
  EXPECT_EQ(state.pool[0], bare);
  EXPECT_EQ(state.pool[1], (CatalogueCapture{"c3", 0, "", "", std::nullopt, "", ""}));
  EXPECT_EQ(decodeJSON<CatalogueFolioState>(R"({"manuscript":null,"folios":[],"pool":[]})").manuscript, std::nullopt);
}

// Each model has its own key order. A capture omits page_id when it is nullopt, and a state omits
// a manuscript that is nullopt.
TEST(CatalogueFolioModels, EncodeInTheirOwnKeyOrders) {
  EXPECT_EQ(encodeJSON(CatalogueCapture{"c", 0, "", "", std::nullopt, "", ""}),
            R"({"id":"c","position":0,"label":"","status":"","error":"","facsimile_id":""})");
  EXPECT_EQ(encodeJSON(CatalogueFolio{"p", 2, "2r", "ii", {{"a", "1"}}, {}}),
            R"({"id":"p","label":"2r","captures":[],"override":"ii","sequence_index":2,"labels_by_system":{"a":"1"}})");
  EXPECT_EQ(encodeJSON(CatalogueFolioLabel{"p", 2, "2r", "ii", {}}),
            R"({"id":"p","label":"2r","override":"ii","sequence_index":2,"labels_by_system":{}})");
  EXPECT_EQ(encodeJSON(CatalogueFolioState{std::nullopt, {}, {}}), R"({"folios":[],"pool":[]})");
}

// The label reply must carry override and labels_by_system, even when empty; the refusal table
// below rejects it otherwise.
TEST(CatalogueFolioModels, LabelOverrideReplyIsStrict) {
  EXPECT_EQ(decodeJSON<CatalogueFolioLabel>(
                R"({"id":"p","sequence_index":4,"label":"3r","override":"iii","labels_by_system":{"roman":"iii"}})"),
            (CatalogueFolioLabel{"p", 4, "3r", "iii", {{"roman", "iii"}}}));
}

// A segment's style is optional, and a scheme of {} gives no segments. false for signature_sides
// is kept, and the header survives a round trip.
TEST(CatalogueNumberingSystemModel, DecodesSegmentsAndStyles) {
  auto header = decodeJSON<CatalogueFolioManuscript>(R"({"id":"m","title":"Gospels","reference_code":"Vat. lat. 1",
    "numbering_systems":[
      {"name":"modern","scheme":{"segments":[
        {"start":0,"end":3,"kind":"flyleaf","label":"front"},
        {"start":4,"end":200,"kind":"foliation","style":{"form":"folio","numeral_system":"roman","start_number":1,
          "start_side":"recto","prefix":"f. ","quire_size":8,"signature_sides":false}}]}},
      {"name":"empty","scheme":{}}]})");
  ASSERT_EQ(header.numberingSystems.size(), 2u);
  const auto& segments = header.numberingSystems[0].scheme.segments;
  ASSERT_EQ(segments.size(), 2u);
  EXPECT_EQ(segments[0], (CatalogueNumberingSystem::Segment{0, 3, "flyleaf", "front", std::nullopt}));
  ASSERT_TRUE(segments[1].style.has_value());
  EXPECT_EQ(segments[1].style->signatureSides, false);  // false is a value, not absence
  EXPECT_EQ(segments[1].style->quireSize, 8);
  EXPECT_TRUE(header.numberingSystems[1].scheme.segments.empty());
  EXPECT_EQ(decodeJSON<CatalogueFolioManuscript>(encodeJSON(header)), header);

  // Only form is required. Every other style member is optional and is left out when encoding.
  auto formOnly = decodeJSON<CatalogueNumberingSystem::Style>(R"({"form":"page"})");
  EXPECT_EQ(formOnly, (CatalogueNumberingSystem::Style{"page", {}, {}, {}, {}, {}, {}}));
  EXPECT_EQ(encodeJSON(formOnly), R"({"form":"page"})");
  EXPECT_EQ(encodeJSON(*segments[1].style),
            R"({"form":"folio","prefix":"f. ","numeral_system":"roman","start_number":1,"start_side":"recto",)"
            R"("quire_size":8,"signature_sides":false})");
}

// fill keeps its assignments exactly as given, including the repeated "c1" and the empty page.
// insert takes an optional before page and capture groups. Each builder leaves the other mode's
// list empty and connectionId nullopt, and both survive a round trip.
TEST(CataloguePlacementModel, BuildersFillTheirModeAndLeaveTheOtherListEmpty) {
  auto fill = CataloguePlacement::fill({{"p1", {"c1", "c1"}}, {"p2", {}}}, "k");
  EXPECT_EQ(fill.mode, "fill");
  EXPECT_EQ(fill.assignments.size(), 2u);  // nothing dropped or deduplicated
  EXPECT_EQ(fill.assignments[0].captureIds.size(), 2u);
  EXPECT_TRUE(fill.groups.empty());
  EXPECT_EQ(fill.beforePageId, std::nullopt);

  auto insert = CataloguePlacement::insert(std::nullopt, {{"c1"}, {}});
  EXPECT_EQ(insert.mode, "insert");
  EXPECT_TRUE(insert.assignments.empty());
  EXPECT_EQ(insert.groups.size(), 2u);
  EXPECT_EQ(insert.connectionId, std::nullopt);
  EXPECT_EQ(decodeJSON<CataloguePlacement>(encodeJSON(fill)), fill);
  EXPECT_EQ(decodeJSON<CataloguePlacement>(encodeJSON(insert)), insert);
}

// A state needs non-null folios and pool. Positions and sequence numbers must be whole numbers,
// not strings, and labels by system must be strings. Numbering systems need a scheme, segments
// need a kind, and a style needs a form.
TEST(CatalogueFolioModels, MalformedRepliesFailAsAWhole) {
  expectAllRefused({
      {"folio without sequence_index", as<CatalogueFolioState>(), R"({"folios":[{"id":"p","label":"1r"}],"pool":[]})"},
      {"folio without id", as<CatalogueFolioState>(), R"({"folios":[{"sequence_index":0}],"pool":[]})"},
      {"state without pool", as<CatalogueFolioState>(), R"({"folios":[]})"},
      {"state with null pool", as<CatalogueFolioState>(), R"({"folios":[],"pool":null})"},
      {"state without folios", as<CatalogueFolioState>(), R"({"pool":[]})"},
      {"capture position as digits", as<CatalogueFolioState>(), R"({"folios":[],"pool":[{"id":"c","position":"3"}]})"},
      {"capture position 1.5", as<CatalogueCapture>(), R"({"id":"c","position":1.5})"},
      {"a label by system as a number", as<CatalogueFolio>(),
       R"({"id":"p","sequence_index":0,"labels_by_system":{"modern":2}})"},
      {"label reply without override", as<CatalogueFolioLabel>(),
       R"({"id":"p","sequence_index":0,"label":"1r","labels_by_system":{}})"},
      {"label reply with null override", as<CatalogueFolioLabel>(),
       R"({"id":"p","sequence_index":0,"label":"1r","override":null,"labels_by_system":{}})"},
      {"label reply without labels_by_system", as<CatalogueFolioLabel>(),
       R"({"id":"p","sequence_index":0,"label":"1r","override":""})"},
      {"manuscript header without id", as<CatalogueFolioState>(),
       R"({"manuscript":{"title":"t"},"folios":[],"pool":[]})"},
      {"numbering system without scheme", as<CatalogueFolioManuscript>(),
       R"({"id":"m","numbering_systems":[{"name":"x"}]})"},
      {"segment without kind", as<CatalogueNumberingSystem>(),
       R"({"name":"x","scheme":{"segments":[{"start":0,"end":1}]}})"},
      {"style without form", as<CatalogueNumberingSystem::Segment>(),
       R"({"start":0,"end":1,"kind":"k","style":{"prefix":"f"}})"},
      {"signature_sides as text", as<CatalogueNumberingSystem::Style>(), R"({"form":"f","signature_sides":"yes"})"},
      {"placement without groups", as<CataloguePlacement>(), R"({"mode":"fill","assignments":[]})"},
  });
}

}  // namespace
}  // namespace orvale::api
