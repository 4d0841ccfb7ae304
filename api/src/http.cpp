/*
 * Compares header names case-insensitively, folding ASCII letters only, and keeps headers in
 * insertion order: set replaces every field of that name, while add appends beside them.
 */
#include "orvale/api/http.hpp"

#include <algorithm>

namespace orvale::api {

namespace {
char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }
}  // namespace

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return lower(x) == lower(y); });
}

// Goes through set, so a name repeated in the list in any case keeps only its last value:
// {"Accept","a"},{"accept","b"} leaves the one field accept: b.
HTTPHeaders::HTTPHeaders(std::initializer_list<Field> fields) {
  for (const auto& [name, value] : fields) set(name, value);
}

void HTTPHeaders::set(std::string name, std::string value) {
  remove(name);
  fields_.emplace_back(std::move(name), std::move(value));
}

void HTTPHeaders::add(std::string name, std::string value) { fields_.emplace_back(std::move(name), std::move(value)); }

void HTTPHeaders::remove(std::string_view name) {
  std::erase_if(fields_, [&](const Field& f) { return equalsIgnoringCase(f.first, name); });
}

// Returns the first match, which after add may be one of several fields with that name.
std::optional<std::string> HTTPHeaders::get(std::string_view name) const {
  for (const auto& [n, v] : fields_)
    if (equalsIgnoringCase(n, name)) return v;
  return std::nullopt;
}

}  // namespace orvale::api
