#pragma once

#include <cstdint>
#include <map>
#include <stdexcept>
#include <string>
#include <string_view>

// A small JSON writer and reader for the library's own records: flat objects of strings, numbers,
// booleans and nulls. The library does not depend on the client library's coding kit.
namespace orvale::photos::detail::json {

// Malformed text, or a value JSON cannot carry; what() says which.
class JSONError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Writers append to `out`. Strings must be valid UTF-8 and numbers finite (JSONError otherwise).
void appendString(std::string& out, std::string_view text);
void appendInteger(std::string& out, std::int64_t value);
void appendNumber(std::string& out, double value);

// One value of a parsed object: a string (unescaped), a number (its literal), true, false, null,
// or an array or object (not kept).
struct Value {
  enum class Kind { string, number, boolean, null, composite };
  Kind kind = Kind::null;
  std::string text;  // string: the text; number: the literal
  bool boolean = false;
};

// The members of the JSON object that is the whole of `text`. Nested arrays and objects may nest
// 64 levels deep. Throws JSONError for anything that is not exactly one well-formed object with
// distinct keys.
std::map<std::string, Value, std::less<>> parseObject(std::string_view text);

// A number literal as a 64-bit integer: integral values only (3 and 3.0, not 1.5 or 1e30).
std::int64_t integerOf(const Value& number);
// A number literal as a double; JSONError when it is out of range.
double doubleOf(const Value& number);

}  // namespace orvale::photos::detail::json
