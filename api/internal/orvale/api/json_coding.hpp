#pragma once

// The JSON coding kit every model of the client library is written with. Private to the library
// and the project's own code: public headers only see json_coding_fwd.hpp, so callers never
// compile nlohmann.
//
// Decoding reads replies strictly: integers must be integral numbers within range (3 and 3.0
// decode, 1.5 and 1e30 fail), booleans only true/false, strings are never coerced. Each model
// says per key whether it is required, optional (absent or null give none), defaulted (absent
// or null give a stated value) or tolerant (a value of the wrong type gives the default too).
// Failures name the coding path ("connections[2].role: expected a string, found a number").
//
// Encoding writes bodies in the model's key order, leaves absent optional fields out unless the
// model writes an explicit null, and fails before anything is sent on a non-finite number or
// text that is not UTF-8. It writes the text straight away, without building a document first:
// a save can be tens of megabytes. Numbers are written as nlohmann writes them.

#include <charconv>
#include <cmath>
#include <concepts>
#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include <nlohmann/json.hpp>

#include "orvale/api/errors.hpp"
#include "orvale/api/json_coding_fwd.hpp"
#include "orvale/api/json_value.hpp"

namespace orvale::api {

using Json = nlohmann::json;
using OrderedJson = nlohmann::ordered_json;

// Replies nested deeper than this are refused instead of exhausting the stack.
inline constexpr std::size_t kMaxReplyNesting = 256;

// Where in a document a value sits. Paths link to their parent on the caller's stack, so
// building one costs nothing until a failure turns it into text.
class CodingPath {
 public:
  CodingPath() = default;
  CodingPath appending(std::string_view key) const { return CodingPath(this, key, 0, Step::key); }
  CodingPath appending(std::size_t index) const { return CodingPath(this, {}, index, Step::index); }
  // "items[3].name"; the empty string at the root.
  std::string text() const;

 private:
  enum class Step { root, key, index };
  CodingPath(const CodingPath* parent, std::string_view key, std::size_t index, Step step)
      : parent_(parent), key_(key), index_(index), step_(step) {}
  const CodingPath* parent_ = nullptr;
  std::string_view key_;
  std::size_t index_ = 0;
  Step step_ = Step::root;
};

class DecodingError : public std::runtime_error {
 public:
  DecodingError(const CodingPath& path, const std::string& reason);
  explicit DecodingError(const std::string& message);
};

// A reply refused for its size or nesting rather than its content; noted in the refusal log
// where it is thrown. The typed runner reports it as OrvaleAPIError::sizeRefusal.
class SizeRefusalError : public DecodingError {
 public:
  using DecodingError::DecodingError;
};

// Parses a reply; refuses documents nested deeper than maxDepth (SizeRefusalError). Throws
// DecodingError.
Json parseJSON(std::string_view text, std::size_t maxDepth = kMaxReplyNesting);

// "a string", "a number", "null", ... for failure messages.
const char* describeKind(const Json& value);

template <class T, class Enable = void>
struct JSONCoder;

// Models decode from an object with `static T decode(const JSONObjectReader&)` and encode with
// `void encode(JSONObjectWriter&) const`.
template <class T>
concept DecodableObject = requires(const JSONObjectReader& r) {
  { T::decode(r) } -> std::same_as<T>;
};
template <class T>
concept EncodableObject = requires(const T& value, JSONObjectWriter& w) {
  value.encode(w);
};

template <class T>
T decodeValue(const Json& value, const CodingPath& path) {
  return JSONCoder<T>::decode(value, path);
}

// Appends the value's JSON text to `out`. Throws EncodingError; `out` then holds a partial text.
template <class T>
void encodeValue(const T& value, std::string& out, const CodingPath& path) {
  JSONCoder<T>::encode(value, out, path);
}

// The pieces every coder writes with. Throw EncodingError naming `path`.
void appendJSONText(std::string& out, std::string_view text, const CodingPath& path);
void appendJSONNumber(std::string& out, double number, const CodingPath& path);
template <std::integral I>
void appendJSONInteger(std::string& out, I number) {
  char digits[24];
  out.append(digits, std::to_chars(digits, digits + sizeof digits, number).ptr);
}

class JSONObjectReader {
 public:
  // Throws DecodingError when the value is not an object.
  JSONObjectReader(const Json& object, const CodingPath& path);

  // Missing or null fails.
  template <class T>
  T required(std::string_view key) const {
    const Json* v = find(key);
    if (!v) throw DecodingError(path_.appending(key), "the key is missing");
    if (v->is_null()) throw DecodingError(path_.appending(key), "the value is null");
    return decodeValue<T>(*v, path_.appending(key));
  }

  // Missing or null gives none; a value of the wrong type fails.
  template <class T>
  std::optional<T> optional(std::string_view key) const {
    const Json* v = find(key);
    if (!v || v->is_null()) return std::nullopt;
    return decodeValue<T>(*v, path_.appending(key));
  }

  // Missing or null gives the fallback; a value of the wrong type fails.
  template <class T>
  T defaulted(std::string_view key, T fallback) const {
    const Json* v = find(key);
    if (!v || v->is_null()) return fallback;
    return decodeValue<T>(*v, path_.appending(key));
  }

  // Missing, null or a value that does not decode gives the fallback.
  template <class T>
  T tolerant(std::string_view key, T fallback) const {
    const Json* v = find(key);
    if (!v || v->is_null()) return fallback;
    try {
      return decodeValue<T>(*v, path_.appending(key));
    } catch (const DecodingError&) {
      return fallback;
    }
  }

  // Missing, null or a value that does not decode gives none.
  template <class T>
  std::optional<T> tolerantOptional(std::string_view key) const {
    return tolerant<std::optional<T>>(key, std::nullopt);
  }

  bool contains(std::string_view key) const { return find(key) != nullptr; }
  // The raw member, or null when absent.
  const Json* find(std::string_view key) const;
  const Json& json() const { return object_; }
  const CodingPath& path() const { return path_; }

 private:
  const Json& object_;
  CodingPath path_;
};

// Writes one object's members into the text as they come, in the order written; a model writes
// each key once.
class JSONObjectWriter {
 public:
  // Opens the object; finish() closes it.
  JSONObjectWriter(std::string& out, const CodingPath& path) : out_(out), path_(path) { out_ += '{'; }

  template <class T>
  void write(std::string_view key, const T& value) {
    writeKey(key);
    encodeValue(value, out_, path_.appending(key));
  }
  // Leaves the key out when the value is absent.
  template <class T>
  void writeIfPresent(std::string_view key, const std::optional<T>& value) {
    if (value) write(key, *value);
  }
  // Writes an explicit null when the value is absent.
  template <class T>
  void writeNullable(std::string_view key, const std::optional<T>& value) {
    if (value)
      write(key, *value);
    else
      writeNull(key);
  }
  void writeNull(std::string_view key) {
    writeKey(key);
    out_ += "null";
  }

  void finish() { out_ += '}'; }

 private:
  void writeKey(std::string_view key);

  std::string& out_;
  CodingPath path_;
  bool empty_ = true;
};

// --- scalar coders --------------------------------------------------------------------------

template <>
struct JSONCoder<bool> {
  static bool decode(const Json& v, const CodingPath& path);
  static void encode(bool b, std::string& out, const CodingPath&) { out += b ? "true" : "false"; }
};

template <>
struct JSONCoder<std::int64_t> {
  static std::int64_t decode(const Json& v, const CodingPath& path);
  static void encode(std::int64_t i, std::string& out, const CodingPath&) { appendJSONInteger(out, i); }
};

template <std::integral I>
requires(!std::same_as<I, bool> && !std::same_as<I, std::int64_t>) struct JSONCoder<I> {
  static I decode(const Json& v, const CodingPath& path) {
    std::int64_t wide = JSONCoder<std::int64_t>::decode(v, path);
    if (!std::in_range<I>(wide)) throw DecodingError(path, "the integer " + std::to_string(wide) + " is out of range");
    return static_cast<I>(wide);
  }
  static void encode(I i, std::string& out, const CodingPath&) { appendJSONInteger(out, i); }
};

template <>
struct JSONCoder<double> {
  static double decode(const Json& v, const CodingPath& path);
  static void encode(double d, std::string& out, const CodingPath& path) { appendJSONNumber(out, d, path); }
};

template <>
struct JSONCoder<std::string> {
  static std::string decode(const Json& v, const CodingPath& path);
  static void encode(const std::string& s, std::string& out, const CodingPath& path) { appendJSONText(out, s, path); }
};

template <>
struct JSONCoder<JSONValue> {
  static JSONValue decode(const Json& v, const CodingPath& path);
  static void encode(const JSONValue& value, std::string& out, const CodingPath& path);
};

template <>
struct JSONCoder<EmptyReply> {
  static EmptyReply decode(const Json&, const CodingPath&) { return {}; }
};

// --- containers -----------------------------------------------------------------------------

template <class T>
struct JSONCoder<std::optional<T>> {
  static std::optional<T> decode(const Json& v, const CodingPath& path) {
    if (v.is_null()) return std::nullopt;
    return decodeValue<T>(v, path);
  }
  static void encode(const std::optional<T>& value, std::string& out, const CodingPath& path) {
    if (value)
      encodeValue(*value, out, path);
    else
      out += "null";
  }
};

template <class T>
struct JSONCoder<std::vector<T>> {
  static std::vector<T> decode(const Json& v, const CodingPath& path) {
    if (!v.is_array()) throw DecodingError(path, std::string("expected an array, found ") + describeKind(v));
    std::vector<T> out;
    out.reserve(v.size());
    std::size_t i = 0;
    for (const auto& element : v) out.push_back(decodeValue<T>(element, path.appending(i++)));
    return out;
  }
  static void encode(const std::vector<T>& values, std::string& out, const CodingPath& path) {
    out += '[';
    for (std::size_t i = 0; i < values.size(); ++i) {
      if (i) out += ',';
      encodeValue(values[i], out, path.appending(i));
    }
    out += ']';
  }
};

template <class T>
struct JSONCoder<std::map<std::string, T>> {
  static std::map<std::string, T> decode(const Json& v, const CodingPath& path) {
    if (!v.is_object()) throw DecodingError(path, std::string("expected an object, found ") + describeKind(v));
    std::map<std::string, T> out;
    for (const auto& [key, element] : v.items()) out.emplace(key, decodeValue<T>(element, path.appending(key)));
    return out;
  }
  static void encode(const std::map<std::string, T>& values, std::string& out, const CodingPath& path) {
    out += '{';
    for (bool first = true; const auto& [key, value] : values) {
      if (!first) out += ',';
      first = false;
      appendJSONText(out, key, path);
      out += ':';
      encodeValue(value, out, path.appending(key));
    }
    out += '}';
  }
};

// --- enumerations with raw values and models ------------------------------------------------

template <class E>
requires std::is_enum_v<E>
struct JSONCoder<E> {
  static E decode(const Json& v, const CodingPath& path) {
    std::string raw = JSONCoder<std::string>::decode(v, path);
    if (auto value = fromRaw<E>(raw)) return *value;
    throw DecodingError(path, "unknown value \"" + raw + "\"");
  }
  static void encode(E value, std::string& out, const CodingPath& path) { appendJSONText(out, toRaw(value), path); }
};

template <class T>
requires(DecodableObject<T> || EncodableObject<T>) struct JSONCoder<T> {
  static T decode(const Json& v, const CodingPath& path) requires DecodableObject<T> {
    return T::decode(JSONObjectReader(v, path));
  }
  static void encode(const T& value, std::string& out, const CodingPath& path) requires EncodableObject<T> {
    JSONObjectWriter writer(out, path);
    value.encode(writer);
    writer.finish();
  }
};

// --- documents ------------------------------------------------------------------------------

// Decodes a whole reply. Throws DecodingError (with the coding path) on any failure.
template <class T>
T decodeJSON(std::string_view text) {
  Json document = parseJSON(text);
  try {
    return decodeValue<T>(document, CodingPath());
  } catch (const nlohmann::json::exception& e) {
    throw DecodingError(e.what());
  }
}

// Encodes a body as compact JSON. Throws EncodingError before anything is sent.
template <class T>
std::string encodeJSON(const T& value) {
  std::string text;
  encodeValue(value, text, CodingPath());
  return text;
}

}  // namespace orvale::api
