#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace orvale::api {

// Any JSON value, for free-form fields: decoded, compared, re-encoded unchanged and shown as
// text. Every number is held as a double.
class JSONValue {
 public:
  using Object = std::map<std::string, JSONValue>;
  using Array = std::vector<JSONValue>;
  enum class Kind { string, number, boolean, object, array, null };

  JSONValue() = default;
  static JSONValue string(std::string s);
  static JSONValue number(double d);
  static JSONValue boolean(bool b);
  static JSONValue object(Object o);
  static JSONValue array(Array a);
  static JSONValue null() { return JSONValue(); }

  Kind kind() const;
  bool isNull() const { return kind() == Kind::null; }

  // Accessors for the held case; each throws std::bad_variant_access for another case.
  const std::string& asString() const;
  double asNumber() const;
  bool asBool() const;
  const Object& asObject() const;
  const Array& asArray() const;

  // The value as text for display: strings as they are, integral numbers below 10^15 without
  // a fraction, other numbers in their shortest round-trip form, booleans as "true"/"false",
  // everything else as the empty string.
  std::string displayString() const;

  bool operator==(const JSONValue& other) const;

 private:
  // Values never change once made, so copies share one node; none is null. The node stays in
  // the library's source, which keeps std::variant out of every caller's translation unit.
  struct Node;
  explicit JSONValue(std::shared_ptr<const Node> node) : node_(std::move(node)) {}
  const Node& node() const;
  std::shared_ptr<const Node> node_;
};

// The reply of endpoints whose body carries nothing of interest; any JSON document decodes.
struct EmptyReply {
  bool operator==(const EmptyReply&) const = default;
};

}  // namespace orvale::api
