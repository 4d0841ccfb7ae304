#pragma once

// Field-based descriptions of catalogue objects and the authority records some fields point to.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "orvale/api/hashing.hpp"
#include "orvale/api/json_coding_fwd.hpp"
#include "orvale/api/json_value.hpp"

namespace orvale::api {

// What a description belongs to; only its raw value is used, in paths.
enum class CatalogueDescribeOwner { node, manuscript, capture, perspectiveNode };
std::string_view toRaw(CatalogueDescribeOwner owner);
// Exact match only: "Node" and "perspective_node" give none.
template <>
std::optional<CatalogueDescribeOwner> fromRaw<CatalogueDescribeOwner>(std::string_view raw);

// A reference to an authority record: the reply of creating one and the target of a value.
struct CatalogueAuthorityRef {
  std::string id{};
  std::string kind{};
  std::string label{};
  std::string uri{};

  static CatalogueAuthorityRef decode(const JSONObjectReader& r);
  void encode(JSONObjectWriter& w) const;
  bool operator==(const CatalogueAuthorityRef&) const = default;
};

// An authority record as the authority list gives it.
struct CatalogueAuthority {
  std::string id{};
  std::string kind{};
  std::string label{};
  std::string uri{};
  std::optional<std::string> source{};
  std::optional<double> latitude{};
  std::optional<double> longitude{};

  static CatalogueAuthority decode(const JSONObjectReader& r);
  void encode(JSONObjectWriter& w) const;
  bool operator==(const CatalogueAuthority&) const = default;
};

// A field a description can hold. Only "key" is required; a missing or null label is the key.
struct CatalogueFieldDefinition {
  std::string key{};
  std::string label{};
  std::string fieldType = "text";
  bool isRequired = false;
  bool isInheritable = false;
  std::vector<std::string> controlledVocabulary{};
  std::optional<std::string> authorityKind{};
  std::int64_t sortOrder = 0;

  static CatalogueFieldDefinition decode(const JSONObjectReader& r);
  void encode(JSONObjectWriter& w) const;
  bool operator==(const CatalogueFieldDefinition&) const = default;
};

// One value of a description, own or inherited. "value": null reads as no value; falsy values
// (0, false, "") are kept.
struct CatalogueFieldValue {
  std::string fieldKey{};
  std::string kind{};
  std::optional<JSONValue> value{};
  std::optional<CatalogueAuthorityRef> authority{};
  std::optional<std::string> inheritedFrom{};
  std::optional<std::string> answeredBy{};

  static CatalogueFieldValue decode(const JSONObjectReader& r);
  void encode(JSONObjectWriter& w) const;
  bool operator==(const CatalogueFieldValue&) const = default;
};

struct CatalogueDescriptionIssue {
  std::string kind{};
  std::string fieldKey{};
  std::string detail{};

  static CatalogueDescriptionIssue decode(const JSONObjectReader& r);
  void encode(JSONObjectWriter& w) const;
  bool operator==(const CatalogueDescriptionIssue&) const = default;
};

// The description of one object: the fields that apply, its own and inherited values, issues.
struct CatalogueDescription {
  std::vector<CatalogueFieldDefinition> fields{};
  std::vector<CatalogueFieldValue> values{};
  std::vector<CatalogueFieldValue> inherited{};
  std::vector<CatalogueDescriptionIssue> issues{};

  static CatalogueDescription decode(const JSONObjectReader& r);
  void encode(JSONObjectWriter& w) const;
  bool operator==(const CatalogueDescription&) const = default;
};

}  // namespace orvale::api

template <>
struct std::hash<orvale::api::CatalogueAuthorityRef> {
  std::size_t operator()(const orvale::api::CatalogueAuthorityRef& v) const {
    return orvale::api::HashMixer().add(v.id).add(v.kind).add(v.label).add(v.uri).value();
  }
};

template <>
struct std::hash<orvale::api::CatalogueAuthority> {
  std::size_t operator()(const orvale::api::CatalogueAuthority& v) const {
    return orvale::api::HashMixer()
        .add(v.id)
        .add(v.kind)
        .add(v.label)
        .add(v.uri)
        .add(v.source)
        .add(v.latitude)
        .add(v.longitude)
        .value();
  }
};
