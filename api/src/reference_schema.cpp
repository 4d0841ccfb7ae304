/*
 * Serves a reference-type schema decoded once from a built-in JSON resource and answers lookups on
 * it. type() finds a type by its item type, with a fallback. The field helpers pick the field
 * whose base matches. fieldLabel and creatorLabel map raw names to labels and then normalise the
 * capitalisation through label().
 */
#include "orvale/api/reference_schema.hpp"

#include <stdexcept>

#include "orvale/api/json_coding.hpp"
#include "orvale/api/unicode.hpp"

namespace orvale::api {

namespace detail {
extern const std::string_view kReferenceSchemaResource;
}  // namespace detail

namespace {

// Returns the first field whose base() equals base, or the base name itself when none does, so
// titleField gives "title" for a type without such a field.
std::string fieldWithBase(const std::vector<LibraryReferenceType::Field>& fields, const char* base) {
  for (const auto& f : fields)
    if (f.base() == base) return f.field;
  return base;
}

}  // namespace

LibraryReferenceType::Field LibraryReferenceType::Field::decode(const JSONObjectReader& r) {
  return {r.required<std::string>("field"), r.optional<std::string>("baseField")};
}

LibraryReferenceType::CreatorType LibraryReferenceType::CreatorType::decode(const JSONObjectReader& r) {
  return {r.required<std::string>("creatorType")};
}

std::string LibraryReferenceType::titleField() const { return fieldWithBase(fields, "title"); }
std::string LibraryReferenceType::dateField() const { return fieldWithBase(fields, "date"); }

LibraryReferenceType LibraryReferenceType::decode(const JSONObjectReader& r) {
  return {r.required<std::string>("itemType"), r.required<std::string>("label"),
          r.required<std::vector<Field>>("fields"), r.required<std::vector<CreatorType>>("creatorTypes")};
}

// The function-local static is decoded on the first call only, and its initialisation is
// thread-safe; if decoding throws, the next call tries again.
const LibraryReferenceSchema& LibraryReferenceSchema::shared() {
  // A broken resource is a build fault; the guard test decodes it on every test run.
  static const LibraryReferenceSchema schema = decodeJSON<LibraryReferenceSchema>(detail::kReferenceSchemaResource);
  return schema;
}

// Tries an exact match first, then falls back to the "document" type, so an unknown item type gets
// that type's fields; it throws logic_error only when "document" is missing as well.
const LibraryReferenceType& LibraryReferenceSchema::type(std::string_view itemType) const {
  for (const auto& t : types)
    if (t.itemType == itemType) return t;
  for (const auto& t : types)
    if (t.itemType == "document") return t;
  throw std::logic_error("The reference schema has no \"document\" type.");
}

std::string LibraryReferenceSchema::fieldLabel(const std::string& field) const {
  auto it = fieldLabels.find(field);
  return label(it == fieldLabels.end() ? field : it->second);
}

std::string LibraryReferenceSchema::creatorLabel(const std::string& creatorType) const {
  auto it = creatorLabels.find(creatorType);
  return label(it == creatorLabels.end() ? creatorType : it->second);
}

// Splits on single spaces and skips empty words, so repeated, leading and trailing spaces vanish.
// The first word is kept as is. Each later word is lowercased unless it is already all upper case,
// so "Date Added" gives "Date added" while "Original DOI" stays unchanged. The <= bound lets the
// word after the final space be read; empty text gives "".
std::string LibraryReferenceSchema::label(std::string_view text) {
  std::string out;
  bool first = true;
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t end = text.find(' ', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view word = text.substr(start, end - start);
    start = end + 1;
    if (word.empty()) continue;
    if (first) {
      out += word;
      first = false;
      continue;
    }
    out += ' ';
    out += unicode::toUpper(word) == word ? std::string(word) : unicode::toLower(word);
  }
  return out;
}

LibraryReferenceSchema LibraryReferenceSchema::decode(const JSONObjectReader& r) {
  return {r.required<std::int64_t>("version"), r.required<std::vector<LibraryReferenceType>>("types"),
          r.required<std::map<std::string, std::string>>("fieldLabels"),
          r.required<std::map<std::string, std::string>>("creatorLabels")};
}

}  // namespace orvale::api
