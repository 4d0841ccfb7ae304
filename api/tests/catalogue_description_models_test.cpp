// Decoding and encoding of descriptions, field definitions and values, issues and authorities.

#include <gtest/gtest.h>

#include "catalogue_decoding.hpp"
#include "orvale/api/catalogue.hpp"
#include "orvale/api/json_coding.hpp"

namespace orvale::api {
namespace {

using catalogue_test::as;
using catalogue_test::expectAllRefused;

// A definition needs only its key. A missing or null label falls back to the key, field_type to
// "text", the flags to false, the vocabulary to empty, authority_kind to nullopt and sort_order to
// 0.
TEST(CatalogueFieldDefinitionModel, MissingKeysTakeTheirDefaults) {
  const CatalogueFieldDefinition bare{"isdiah:place", "isdiah:place", "text", false, false, {}, std::nullopt, 0};
  EXPECT_EQ(decodeJSON<CatalogueFieldDefinition>(R"({"key":"isdiah:place"})"), bare);
  EXPECT_EQ(decodeJSON<CatalogueFieldDefinition>(
                R"({"key":"isdiah:place","label":null,"field_type":null,"is_required":null,"is_inheritable":null,)"
                R"("controlled_vocabulary":null,"authority_kind":null,"sort_order":null})"),
            bare);
  // An explicit empty label is kept and does not fall back to the key.
  EXPECT_EQ(decodeJSON<CatalogueFieldDefinition>(R"({"key":"k","label":""})").label, "");

  auto full = decodeJSON<CatalogueFieldDefinition>(
      R"({"key":"isdiah:place","label":"Place","field_type":"authority","is_required":true,"is_inheritable":true,)"
      R"("controlled_vocabulary":["a","b"],"authority_kind":"place","sort_order":3})");
  EXPECT_EQ(full, (CatalogueFieldDefinition{"isdiah:place", "Place", "authority", true, true, {"a", "b"}, "place", 3}));
  // Encoding writes every member, except that authority_kind is dropped when it is nullopt.
  EXPECT_EQ(encodeJSON(bare), R"({"key":"isdiah:place","label":"isdiah:place","field_type":"text","is_required":false,)"
                              R"("is_inheritable":false,"controlled_vocabulary":[],"sort_order":0})");
}

// A missing or null "value" decodes to nullopt and is left out when encoded. 0, false, "", [] and
// {} are real values that survive the round trip, and kind defaults to "".
TEST(CatalogueFieldValueModel, NullAndMissingValuesAreAbsentButFalsyValuesAreKept) {
  struct Case {
    std::string value;  // the JSON after "value":, or empty for no key
    std::optional<JSONValue> expected;
  };
  const std::vector<Case> cases = {
      {"", std::nullopt},
      {"null", std::nullopt},
      {"0", JSONValue::number(0)},
      {"false", JSONValue::boolean(false)},
      {R"("")", JSONValue::string("")},
      {"[]", JSONValue::array({})},
      {"{}", JSONValue::object({})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    // An empty case string stands for an object with no "value" key at all.
    std::string json = c.value.empty() ? R"({"field_key":"k"})" : R"({"field_key":"k","value":)" + c.value + "}";
    auto decoded = decodeJSON<CatalogueFieldValue>(json);
    EXPECT_EQ(decoded.value, c.expected);
    EXPECT_EQ(decoded.kind, "");
    std::string encoded = encodeJSON(decoded);
    // Searches the encoded text for the key, so the check fails if a falsy value is dropped or an
    // absent one is written.
    EXPECT_EQ(encoded.find("\"value\"") != std::string::npos, c.expected.has_value()) << encoded;
  }
}

// Encoded key order (kind, value, authority, field_key, inherited_from, answered_by) differs from
// constructor order. Likewise an issue is built as kind, field_key, detail but encodes detail
// before field_key.
TEST(CatalogueFieldValueModel, EncodesInItsKeyOrder) {
  CatalogueFieldValue value{
      "isdiah:place", "authority", JSONValue::string("Rome"), CatalogueAuthorityRef{"a", "place", "Rome", "u"},
      "n1",           "user"};
  EXPECT_EQ(encodeJSON(value),
            R"({"kind":"authority","value":"Rome","authority":{"id":"a","kind":"place","label":"Rome","uri":"u"},)"
            R"("field_key":"isdiah:place","inherited_from":"n1","answered_by":"user"})");
  EXPECT_EQ(decodeJSON<CatalogueFieldValue>(encodeJSON(value)), value);
  EXPECT_EQ(encodeJSON(CatalogueDescriptionIssue{"missing", "isdiah:place", "Required"}),
            R"({"kind":"missing","detail":"Required","field_key":"isdiah:place"})");
}

// Fields and values may omit optional keys, but the four lists must all be present. The whole
// description must survive an encode and decode round trip.
TEST(CatalogueDescriptionModel, DecodesAWholeDescription) {
  auto description = decodeJSON<CatalogueDescription>(R"({
    "fields":[{"key":"isdiah:place","authority_kind":"place"}],
    "values":[{"field_key":"isdiah:place","kind":"authority","authority":{"id":"a","kind":"place","label":"Rome","uri":""}}],
    "inherited":[{"field_key":"dc:language","value":"la","inherited_from":"r1"}],
    "issues":[{"kind":"missing","field_key":"dc:date","detail":"Required"}]})");
  ASSERT_EQ(description.values.size(), 1u);
  EXPECT_EQ(description.values[0].authority, (CatalogueAuthorityRef{"a", "place", "Rome", ""}));
  EXPECT_EQ(description.inherited[0].inheritedFrom, "r1");
  EXPECT_EQ(description.issues[0], (CatalogueDescriptionIssue{"missing", "dc:date", "Required"}));
  EXPECT_EQ(decodeJSON<CatalogueDescription>(encodeJSON(description)), description);
}

// source, latitude and longitude are each optional and left out when nullopt. A whole-number
// coordinate such as -3 still encodes as -3.0.
TEST(CatalogueAuthorityModel, OptionalSourceAndCoordinates) {
  EXPECT_EQ(decodeJSON<CatalogueAuthority>(R"({"id":"a","kind":"place","label":"Rome","uri":""})"),
            (CatalogueAuthority{"a", "place", "Rome", "", std::nullopt, std::nullopt, std::nullopt}));
  CatalogueAuthority located{"a", "place", "Rome", "", "manual", 41.9, 12.5};
  EXPECT_EQ(
      decodeJSON<CatalogueAuthority>(
          R"({"id":"a","kind":"place","label":"Rome","uri":"","source":"manual","latitude":41.9,"longitude":12.5})"),
      located);
  EXPECT_EQ(encodeJSON(CatalogueAuthority{"a", "place", "Rome", "", std::nullopt, std::nullopt, -3.0}),
            R"({"id":"a","kind":"place","label":"Rome","uri":"","longitude":-3.0})");
}

// Raw names must match exactly, with case and the hyphen in "perspective-node" counting. toRaw
// must give back the same text for each accepted name.
TEST(CatalogueDescribeOwnerModel, OnlyExactRawValuesNameAnOwner) {
  const std::vector<std::pair<std::string, std::optional<CatalogueDescribeOwner>>> cases = {
      {"node", CatalogueDescribeOwner::node},
      {"manuscript", CatalogueDescribeOwner::manuscript},
      {"capture", CatalogueDescribeOwner::capture},
      {"perspective-node", CatalogueDescribeOwner::perspectiveNode},
      {"Node", std::nullopt},
      {"perspective_node", std::nullopt},
      {"perspectiveNode", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& [raw, owner] : cases) {
    EXPECT_EQ(fromRaw<CatalogueDescribeOwner>(raw), owner) << raw;
    if (owner) {
      EXPECT_EQ(toRaw(*owner), raw);
    }
  }
}

// Any single bad part must fail the whole decode with DecodingError. Stricter rules than for
// definitions apply here: all four description lists are required and non-null, an authority
// reference needs a uri and a non-null label, and sort_order must be whole.
TEST(CatalogueDescriptionModels, MalformedRepliesFailAsAWhole) {
  const std::string lists = R"("fields":[],"values":[],"inherited":[],"issues":[])";
  expectAllRefused({
      {"is_required as text", as<CatalogueDescription>(),
       R"({"fields":[{"key":"k","is_required":"yes"}],"values":[],"inherited":[],"issues":[]})"},
      {"definition without key", as<CatalogueFieldDefinition>(), R"({"label":"Place"})"},
      {"sort order 1.5", as<CatalogueFieldDefinition>(), R"({"key":"k","sort_order":1.5})"},
      {"value without field_key", as<CatalogueDescription>(),
       R"({"fields":[],"values":[{"kind":"text","value":1}],"inherited":[],"issues":[]})"},
      {"authority without uri", as<CatalogueFieldValue>(),
       R"({"field_key":"k","authority":{"id":"a","kind":"place","label":"Rome"}})"},
      {"description without inherited", as<CatalogueDescription>(), R"({"fields":[],"values":[],"issues":[]})"},
      {"description with null issues", as<CatalogueDescription>(),
       R"({"fields":[],"values":[],"inherited":[],"issues":null})"},
      {"issue without detail", as<CatalogueDescription>(),
       R"({"fields":[],"values":[],"inherited":[],"issues":[{"kind":"k","field_key":"f"}]})"},
      {"authority latitude as text", as<CatalogueAuthority>(),
       R"({"id":"a","kind":"place","label":"Rome","uri":"","latitude":"41.9"})"},
      {"authority ref with null label", as<CatalogueAuthorityRef>(),
       R"({"id":"a","kind":"place","label":null,"uri":""})"},
      {"inherited_from as a number", as<CatalogueFieldValue>(), R"({"field_key":"k","inherited_from":3})"},
  });
  // The four empty lists alone do decode, so each refusal above comes from its named defect.
  EXPECT_NO_THROW(decodeJSON<CatalogueDescription>("{" + lists + "}"));
}

}  // namespace
}  // namespace orvale::api
