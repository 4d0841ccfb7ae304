/*
 * Holds an immutable JSON value as a shared pointer to a const node, so copies share one node and
 * nothing can change it after it is built. A value with no node reads as null through a single
 * static null node. The factories wrap one kind each, and the accessors use std::get, which throws
 * std::bad_variant_access when asked for the wrong kind. displayString renders strings, booleans
 * and numbers for display and gives empty text for everything else.
 */
#include "orvale/api/json_value.hpp"

#include <charconv>
#include <cmath>
#include <cstddef>
#include <variant>

namespace orvale::api {

struct JSONValue::Node {
  // The order of these alternatives is what kind() relies on when it maps the variant index to a
  // Kind.
  std::variant<std::string, double, bool, Object, Array, std::nullptr_t> value;
};

const JSONValue::Node& JSONValue::node() const {
  static const Node kNull{nullptr};
  return node_ ? *node_ : kNull;
}

JSONValue JSONValue::string(std::string s) { return JSONValue(std::make_shared<const Node>(Node{std::move(s)})); }
JSONValue JSONValue::number(double d) { return JSONValue(std::make_shared<const Node>(Node{d})); }
JSONValue JSONValue::boolean(bool b) { return JSONValue(std::make_shared<const Node>(Node{b})); }
JSONValue JSONValue::object(Object o) { return JSONValue(std::make_shared<const Node>(Node{std::move(o)})); }
JSONValue JSONValue::array(Array a) { return JSONValue(std::make_shared<const Node>(Node{std::move(a)})); }

const std::string& JSONValue::asString() const { return std::get<std::string>(node().value); }
double JSONValue::asNumber() const { return std::get<double>(node().value); }
bool JSONValue::asBool() const { return std::get<bool>(node().value); }
const JSONValue::Object& JSONValue::asObject() const { return std::get<Object>(node().value); }
const JSONValue::Array& JSONValue::asArray() const { return std::get<Array>(node().value); }

JSONValue::Kind JSONValue::kind() const {
  switch (node().value.index()) {
    case 0: return Kind::string;
    case 1: return Kind::number;
    case 2: return Kind::boolean;
    case 3: return Kind::object;
    case 4: return Kind::array;
    default: return Kind::null;
  }
}

// Compares the held contents, not node identity, so two separately built values with equal
// contents are equal.
bool JSONValue::operator==(const JSONValue& other) const { return node().value == other.node().value; }

std::string JSONValue::displayString() const {
  switch (kind()) {
    case Kind::string: return asString();
    case Kind::boolean: return asBool() ? "true" : "false";
    case Kind::number: {
      double d = asNumber();
      const bool whole = std::isfinite(d) && d == std::round(d);
      // Whole numbers under 1e15 print as plain integers: 42.0 gives "42", and -0.0 gives "0".
      if (whole && std::fabs(d) < 1e15) return std::to_string(static_cast<long long>(d));  // -0.0 becomes 0
      // Larger whole numbers always take the exponent form, even where plain digits would be
      // as short: the digits past the 17th would pretend a precision the double does not have.
      char buffer[64];
      // Large whole numbers take the exponent form (1e20 gives "1e+20"); other values get the
      // shortest round-trip text, such as "0.1" or "inf".
      auto [end, ec] = whole ? std::to_chars(buffer, buffer + sizeof buffer, d, std::chars_format::scientific)
                             : std::to_chars(buffer, buffer + sizeof buffer, d);
      // A failed conversion gives empty text.
      return ec == std::errc() ? std::string(buffer, end) : std::string();
    }
    // Null, objects and arrays have no display text.
    default: return {};
  }
}

}  // namespace orvale::api
