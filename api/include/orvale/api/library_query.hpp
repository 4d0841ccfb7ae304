#pragma once

// One listing of the reference library (search text, item types, tag, collection, field
// conditions, sort and page) and the URL query items it is sent as. Plain values with no tie to
// the client; reading addresses reuse queryItems().

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "orvale/api/hashing.hpp"
#include "orvale/api/json_coding_fwd.hpp"
#include "orvale/api/url.hpp"

namespace orvale::api {

// One condition of the advanced search, sent as "field:op:value".
struct LibraryCondition {
  enum class Field { title, creator, year, publicationTitle, abstractNote, tag, itemType, doi, isbn };
  enum class Op { contains, notContains, equals, isNot, before, after };

  Field field = Field::title;
  Op op = Op::contains;
  // Kept as entered; only wire() trims it.
  std::string value{};

  // Every case in declaration order.
  static const std::vector<Field>& allFields();
  static const std::vector<Op>& allOps();
  // The operators offered for a field, in the order to show them. Advice only: wire() sends any.
  static std::vector<Op> ops(Field field);

  // "field:op:value" with the value trimmed of white space and line breaks and nothing escaped;
  // none when the value is blank.
  std::optional<std::string> wire() const;

  static LibraryCondition decode(const JSONObjectReader& r);
  void encode(JSONObjectWriter& w) const;
  bool operator==(const LibraryCondition&) const = default;
};

std::string_view toRaw(LibraryCondition::Field field);
std::string_view toRaw(LibraryCondition::Op op);
template <>
std::optional<LibraryCondition::Field> fromRaw<LibraryCondition::Field>(std::string_view raw);
// "is" and "is_not" are the raw values of equals and isNot; "equals" and "isNot" give none.
template <>
std::optional<LibraryCondition::Op> fromRaw<LibraryCondition::Op>(std::string_view raw);

struct LibraryQuery {
  std::string q{};
  std::string qfield{};
  std::vector<std::string> itemTypes{};
  std::string tag{};
  std::string collectionKey{};
  std::string sort = "dateModified";
  std::string direction = "desc";
  std::vector<LibraryCondition> conditions{};
  bool matchAny = false;
  std::int64_t start = 0;
  std::int64_t limit = 50;

  // q, qfield, item_type, tag, collection_key, cond..., match, sort, direction, start, limit:
  // each left out when empty except start and limit; nothing is percent-encoded here.
  QueryItems queryItems() const;

  bool operator==(const LibraryQuery&) const = default;
};

}  // namespace orvale::api

template <>
struct std::hash<orvale::api::LibraryCondition> {
  std::size_t operator()(const orvale::api::LibraryCondition& c) const {
    return orvale::api::HashMixer().add(c.field).add(c.op).add(c.value).value();
  }
};
