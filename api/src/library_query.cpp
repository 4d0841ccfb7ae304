/*
 * Converts library search conditions and queries into the service's wire form. Two constant tables
 * pair each condition field and operator with its wire name, and small helpers look names up in
 * either direction and list the cases in table order. A condition becomes one "field:op:value"
 * string, and a query becomes an ordered list of URL parameters in which empty parts are left out.
 */
#include "orvale/api/library_query.hpp"

#include <array>

#include "orvale/api/json_coding.hpp"
#include "orvale/api/unicode.hpp"

namespace orvale::api {

namespace {

using ConditionField = LibraryCondition::Field;
using ConditionOp = LibraryCondition::Op;

// These nine entries decide both the names sent on the wire and the order of `allFields`.
constexpr std::array<std::pair<ConditionField, std::string_view>, 9> kConditionFieldNames{{
    {ConditionField::title, "title"},
    {ConditionField::creator, "creator"},
    {ConditionField::year, "year"},
    {ConditionField::publicationTitle, "publicationTitle"},
    {ConditionField::abstractNote, "abstractNote"},
    {ConditionField::tag, "tag"},
    {ConditionField::itemType, "itemType"},
    {ConditionField::doi, "doi"},
    {ConditionField::isbn, "isbn"},
}};

// The wire name for `equals` is "is", not "equals".
constexpr std::array<std::pair<ConditionOp, std::string_view>, 6> kConditionOpNames{{
    {ConditionOp::contains, "contains"},
    {ConditionOp::notContains, "not_contains"},
    {ConditionOp::equals, "is"},
    {ConditionOp::isNot, "is_not"},
    {ConditionOp::before, "before"},
    {ConditionOp::after, "after"},
}};

template <class E, std::size_t N>
std::string_view rawOf(const std::array<std::pair<E, std::string_view>, N>& table, E value) {
  for (const auto& [e, raw] : table)
    if (e == value) return raw;
  // A value missing from the table yields an empty view, which would produce an empty segment in a
  // condition string.
  return {};
}

template <class E, std::size_t N>
std::optional<E> caseOf(const std::array<std::pair<E, std::string_view>, N>& table, std::string_view raw) {
  for (const auto& [e, name] : table)
    if (name == raw) return e;
  // An unknown wire name gives nullopt rather than a default case.
  return std::nullopt;
}

template <class E, std::size_t N>
std::vector<E> casesOf(const std::array<std::pair<E, std::string_view>, N>& table) {
  std::vector<E> out;
  for (const auto& entry : table) out.push_back(entry.first);
  return out;
}

}  // namespace

std::string_view toRaw(ConditionField field) { return rawOf(kConditionFieldNames, field); }
std::string_view toRaw(ConditionOp op) { return rawOf(kConditionOpNames, op); }

template <>
std::optional<ConditionField> fromRaw<ConditionField>(std::string_view raw) {
  return caseOf(kConditionFieldNames, raw);
}

template <>
std::optional<ConditionOp> fromRaw<ConditionOp>(std::string_view raw) {
  return caseOf(kConditionOpNames, raw);
}

const std::vector<ConditionField>& LibraryCondition::allFields() {
  // Built once on first call; the function-local static keeps the vector's reference valid for the
  // program's lifetime.
  static const std::vector<ConditionField> fields = casesOf(kConditionFieldNames);
  return fields;
}

const std::vector<ConditionOp>& LibraryCondition::allOps() {
  static const std::vector<ConditionOp> ops = casesOf(kConditionOpNames);
  return ops;
}

std::vector<ConditionOp> LibraryCondition::ops(ConditionField field) {
  // Only year offers before and after; every other field gets the text operators contains and
  // not_contains instead.
  if (field == ConditionField::year)
    return {ConditionOp::equals, ConditionOp::before, ConditionOp::after, ConditionOp::isNot};
  return {ConditionOp::contains, ConditionOp::notContains, ConditionOp::equals, ConditionOp::isNot};
}

std::optional<std::string> LibraryCondition::wire() const {
  std::string_view trimmed = unicode::trimmed(value, unicode::TrimSet::spacesAndLineBreaks);
  // A value of only spaces or line breaks gives no wire string, so the query drops that condition.
  if (trimmed.empty()) return std::nullopt;
  // For example, field title, op contains and value "  Milton\n" produce "title:contains:Milton".
  std::string out(toRaw(field));
  out += ':';
  out += toRaw(op);
  out += ':';
  out += trimmed;
  return out;
}

LibraryCondition LibraryCondition::decode(const JSONObjectReader& r) {
  return {r.required<ConditionField>("field"), r.required<ConditionOp>("op"), r.required<std::string>("value")};
}

void LibraryCondition::encode(JSONObjectWriter& w) const {
  w.write("field", field);
  w.write("op", op);
  w.write("value", value);
}

QueryItems LibraryQuery::queryItems() const {
  QueryItems items;
  auto addWhenNotEmpty = [&](const char* name, std::string value) {
    if (!value.empty()) items.push_back({name, std::move(value)});
  };
  // q is trimmed first, so a q of only blanks sends no "q" parameter.
  addWhenNotEmpty("q", std::string(unicode::trimmed(q, unicode::TrimSet::spacesAndLineBreaks)));
  // A q of blanks is not sent, yet it still carries its field selector.
  if (!q.empty()) addWhenNotEmpty("qfield", qfield);
  std::string types;
  // Item types are joined with " || ", so {"book", "thesis"} becomes "book || thesis".
  for (std::size_t i = 0; i < itemTypes.size(); ++i) types += (i > 0 ? " || " : "") + itemTypes[i];
  addWhenNotEmpty("item_type", std::move(types));
  addWhenNotEmpty("tag", tag);
  addWhenNotEmpty("collection_key", collectionKey);
  bool anyCondition = false;
  for (const auto& condition : conditions)
    if (auto wire = condition.wire()) {
      items.push_back({"cond", std::move(*wire)});
      anyCondition = true;
    }
  // "match=any" is sent only if at least one condition produced a wire string; with no conditions
  // it would mean nothing.
  if (anyCondition && matchAny) items.push_back({"match", "any"});
  addWhenNotEmpty("sort", sort);
  addWhenNotEmpty("direction", direction);
  // start and limit are always sent, even when they are zero.
  items.push_back({"start", std::to_string(start)});
  items.push_back({"limit", std::to_string(limit)});
  return items;
}

}  // namespace orvale::api
