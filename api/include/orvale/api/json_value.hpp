#pragma once

#include <cstddef>
#include <map>
#include <string>
#include <variant>
#include <vector>

namespace orvale::api {

// Any JSON value, for free-form fields: decoded, compared, re-encoded unchanged and shown as
// text. Every number is held as a double.
class JSONValue {
 public:
  using Object = std::map<std::string, JSONValue>;
  using Array = std::vector<JSONValue>;
  enum class Kind { string, number, boolean, object, array, null };

  JSONValue() : value_(nullptr) {}
  static JSONValue string(std::string s) { return JSONValue(Storage(std::move(s))); }
  static JSONValue number(double d) { return JSONValue(Storage(d)); }
  static JSONValue boolean(bool b) { return JSONValue(Storage(b)); }
  static JSONValue object(Object o) { return JSONValue(Storage(std::move(o))); }
  static JSONValue array(Array a) { return JSONValue(Storage(std::move(a))); }
  static JSONValue null() { return JSONValue(); }

  Kind kind() const;
  bool isNull() const { return kind() == Kind::null; }

  // Accessors for the held case; each throws std::bad_variant_access for another case.
  const std::string& asString() const { return std::get<std::string>(value_); }
  double asNumber() const { return std::get<double>(value_); }
  bool asBool() const { return std::get<bool>(value_); }
  const Object& asObject() const { return std::get<Object>(value_); }
  const Array& asArray() const { return std::get<Array>(value_); }

  // The value as text for display: strings as they are, integral numbers below 10^15 without
  // a fraction, other numbers in their shortest round-trip form, booleans as "true"/"false",
  // everything else as the empty string.
  std::string displayString() const;

  bool operator==(const JSONValue& other) const;

 private:
  using Storage = std::variant<std::string, double, bool, Object, Array, std::nullptr_t>;
  explicit JSONValue(Storage v) : value_(std::move(v)) {}
  Storage value_;
};

// The reply of endpoints whose body carries nothing of interest; any JSON document decodes.
struct EmptyReply {
  bool operator==(const EmptyReply&) const = default;
};

}  // namespace orvale::api
