/*
 * Turns service replies into nlohmann JSON documents, reads typed values out of them and writes
 * values back as JSON text. Parsing first counts bracket nesting against a limit, then builds the
 * document through a SAX builder that differs from the library's in one number case, and wraps any
 * parser exception in a DecodingError. CodingPath is a chain of steps linked to their parents and
 * is rendered as text only when an error needs it, so every decoding or encoding error names the
 * member that failed. Writing appends to a caller's string and throws EncodingError for numbers
 * that are not finite or for text that is not UTF-8.
 */
#include "orvale/api/json_coding.hpp"

#include <cmath>
#include <cstring>

#include "orvale/base/json_string.hpp"
#include "orvale/base/utf8.hpp"
#include "reply_part.hpp"
#include "reply_refusal.hpp"

namespace orvale::api {

std::string CodingPath::text() const {
  // Steps are collected from this one up to the root and then emitted root first. Keys are joined
  // with '.', while indices attach as "[n]" with no dot: root → "items" → 2 → "name" gives
  // "items[2].name". The root alone gives "".
  std::vector<const CodingPath*> steps;
  for (const CodingPath* p = this; p && p->step_ != Step::root; p = p->parent_) steps.push_back(p);
  std::string out;
  for (auto it = steps.rbegin(); it != steps.rend(); ++it) {
    if ((*it)->step_ == Step::index) {
      out += '[' + std::to_string((*it)->index_) + ']';
    } else {
      if (!out.empty()) out += '.';
      out += (*it)->key_;
    }
  }
  return out;
}

// The text may quote the reply (the parser's message does), and it ends up on screen: ill-formed
// UTF-8 is replaced.
DecodingError::DecodingError(const CodingPath& path, const std::string& reason)
    : std::runtime_error(base::decodeUTF8Lossy(path.text().empty() ? reason : path.text() + ": " + reason)) {}

DecodingError::DecodingError(const std::string& message) : std::runtime_error(base::decodeUTF8Lossy(message)) {}

namespace {

// One pass over the text counting brackets outside strings; cheaper than a callback parse.
void checkNesting(std::string_view text, std::size_t maxDepth, std::string_view what) {
  std::size_t depth = 0;
  const char* p = text.data();
  const char* end = p + text.size();
  while (p < end) {
    char c = *p++;
    if (c == '"') {
      while (p < end) {
        // Inside a string the scan jumps from quote to quote with memchr, so string contents cost
        // no per-character bracket test.
        const char* q = static_cast<const char*>(std::memchr(p, '"', static_cast<std::size_t>(end - p)));
        if (!q) return;  // unterminated string: the parser reports it
        std::size_t backslashes = 0;
        for (const char* b = q; b > p && b[-1] == '\\'; --b) ++backslashes;
        p = q + 1;
        // A quote closes the string only after an even run of backslashes: in "a\\" the two
        // backslashes escape each other and the quote ends it, while in "a\" the single backslash
        // escapes it and the search continues.
        if (backslashes % 2 == 0) break;
      }
    } else if (c == '{' || c == '[') {
      // Both bracket kinds share one count; with maxDepth 2, "[{[" is refused at the third opening
      // bracket, before the parser sees any of it.
      if (++depth > maxDepth) {
        const std::string reason = std::string(what) + " is nested deeper than " + std::to_string(maxDepth) + " levels";
        detail::noteRefusal(reason);
        throw SizeRefusalError(reason);
      }
    } else if (c == '}' || c == ']') {
      // A closing bracket without a matching opener leaves the count at zero instead of wrapping
      // below it.
      if (depth) --depth;
    }
  }
}

// Builds the document as the library's own parser does, except for one number. An integer
// written without fraction or exponent that fits no 64-bit integer is kept as a double, and the
// one just below the smallest 64-bit integer rounds to exactly -2^63, which would then read as
// that integer. It is moved one step further down, so integer readers refuse it as they refuse
// every other out-of-range integer; a double reader sees it one rounding step off.
class ReplyDocumentBuilder : public nlohmann::detail::json_sax_dom_parser<Json> {
 public:
  using json_sax_dom_parser::json_sax_dom_parser;

  bool number_float(double value, const std::string& text) {
    constexpr double kSmallestInteger = -9223372036854775808.0;
    // Text such as -9223372036854775809 trips this, while the same value written with ".0" or an
    // exponent stays at -2^63. The text -9223372036854775808 itself fits a 64-bit integer and
    // never reaches this method as a double.
    if (value == kSmallestInteger && text.find_first_of(".eE") == std::string::npos)
      value = std::nextafter(kSmallestInteger, -INFINITY);
    return json_sax_dom_parser::number_float(value, text);
  }
};

std::string numberText(double d) {
  Json j = d;
  // The library's own dump renders the number, so an error shows it as the JSON writer would print
  // it.
  return j.dump();
}

Json parseWithin(std::string_view text, std::size_t maxDepth, std::string_view what) {
  // Runs before the try, so a SizeRefusalError for deep nesting passes out as it is and is not
  // turned into a DecodingError.
  checkNesting(text, maxDepth, what);
  try {
    Json document;
    ReplyDocumentBuilder builder(document);
    Json::sax_parse(text.begin(), text.end(), &builder);
    return document;
  } catch (const nlohmann::json::exception& e) {
    throw DecodingError(std::string("the reply is not valid JSON: ") + e.what());
  }
}

}  // namespace

Json parseJSON(std::string_view text, std::size_t maxDepth) { return parseWithin(text, maxDepth, "the reply"); }

Json detail::parseReplyPart(std::string_view text, std::string_view what) {
  return parseWithin(text, kMaxReplyNesting, what);
}

const char* describeKind(const Json& value) {
  switch (value.type()) {
    case Json::value_t::null: return "null";
    case Json::value_t::object: return "an object";
    case Json::value_t::array: return "an array";
    case Json::value_t::string: return "a string";
    case Json::value_t::boolean: return "a boolean";
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
    case Json::value_t::number_float: return "a number";
    default: return "an unsupported value";
  }
}

JSONObjectReader::JSONObjectReader(const Json& object, const CodingPath& path) : object_(object), path_(path) {
  // An object is demanded up front, so the lookups below can assume one.
  if (!object.is_object()) throw DecodingError(path, std::string("expected an object, found ") + describeKind(object));
}

const Json* JSONObjectReader::find(std::string_view key) const {
  auto it = object_.find(key);
  return it == object_.end() ? nullptr : &*it;
}

bool JSONCoder<bool>::decode(const Json& v, const CodingPath& path) {
  if (!v.is_boolean()) throw DecodingError(path, std::string("expected a boolean, found ") + describeKind(v));
  return v.get<bool>();
}

std::int64_t JSONCoder<std::int64_t>::decode(const Json& v, const CodingPath& path) {
  if (v.is_number_unsigned()) {
    auto u = v.get<std::uint64_t>();
    // Unsigned values above 2^63 - 1 are refused, never wrapped to a negative number.
    if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
      throw DecodingError(path, "the integer " + std::to_string(u) + " is out of range");
    return static_cast<std::int64_t>(u);
  }
  if (v.is_number_integer()) return v.get<std::int64_t>();
  if (v.is_number_float()) {
    double d = v.get<double>();
    // 2^63 is exactly representable; anything at or beyond it does not fit.
    constexpr double kLimit = 9223372036854775808.0;
    // A double is accepted only when it is finite, whole and inside [-2^63, 2^63): 3.0 gives 3,
    // while 3.5 and 1e19 are refused. The number moved just below -2^63 by the builder fails the
    // lower bound here.
    if (std::isfinite(d) && d == std::trunc(d) && d >= -kLimit && d < kLimit) return static_cast<std::int64_t>(d);
    throw DecodingError(path, "expected an integer, found " + numberText(d));
  }
  throw DecodingError(path, std::string("expected an integer, found ") + describeKind(v));
}

double JSONCoder<double>::decode(const Json& v, const CodingPath& path) {
  // Every number kind is accepted, so an integer beyond 2^53 may come back rounded.
  if (!v.is_number()) throw DecodingError(path, std::string("expected a number, found ") + describeKind(v));
  return v.get<double>();
}

void appendJSONNumber(std::string& out, double number, const CodingPath& path) {
  if (!std::isfinite(number)) throw EncodingError(path.text() + ": a number that is not finite cannot be sent");
  // nlohmann's own writer: the shortest text that reads back as the same number, whole numbers
  // with ".0", so bodies read as they always have.
  char text[64];
  // The 64-character buffer holds the longest text that to_chars can write for a double.
  out.append(text, nlohmann::detail::to_chars(text, text + sizeof text, number));
}

void appendJSONText(std::string& out, std::string_view text, const CodingPath& path) {
  if (!base::appendJSONString(out, text)) throw EncodingError(path.text() + ": text that is not UTF-8 cannot be sent");
}

void JSONObjectWriter::writeKey(std::string_view key) {
  // A comma goes before every key except the first.
  if (!empty_) out_ += ',';
  empty_ = false;
  // The key is checked through its own path, so a key that is not UTF-8 is reported with that key
  // appended.
  appendJSONText(out_, key, path_.appending(key));
  out_ += ':';
}

std::string JSONCoder<std::string>::decode(const Json& v, const CodingPath& path) {
  if (!v.is_string()) throw DecodingError(path, std::string("expected a string, found ") + describeKind(v));
  return v.get<std::string>();
}

JSONValue JSONCoder<JSONValue>::decode(const Json& v, const CodingPath& path) {
  switch (v.type()) {
    case Json::value_t::null: return JSONValue::null();
    case Json::value_t::boolean: return JSONValue::boolean(v.get<bool>());
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
    // Every number kind becomes a double, so integers beyond 2^53 lose precision in a JSONValue.
    case Json::value_t::number_float: return JSONValue::number(v.get<double>());
    case Json::value_t::string: return JSONValue::string(v.get<std::string>());
    case Json::value_t::object: {
      JSONValue::Object object;
      // Each member decodes with its key appended to the path, so an error deep inside names the
      // full route.
      for (const auto& [key, member] : v.items()) object.emplace(key, decode(member, path.appending(key)));
      return JSONValue::object(std::move(object));
    }
    case Json::value_t::array: {
      JSONValue::Array array;
      array.reserve(v.size());
      std::size_t i = 0;
      for (const auto& element : v) array.push_back(decode(element, path.appending(i++)));
      return JSONValue::array(std::move(array));
    }
    default: throw DecodingError(path, "Unsupported JSON value");
  }
}

void JSONCoder<JSONValue>::encode(const JSONValue& value, std::string& out, const CodingPath& path) {
  switch (value.kind()) {
    case JSONValue::Kind::string: return appendJSONText(out, value.asString(), path);
    case JSONValue::Kind::number: return appendJSONNumber(out, value.asNumber(), path);
    case JSONValue::Kind::boolean: return JSONCoder<bool>::encode(value.asBool(), out, path);
    case JSONValue::Kind::object: return JSONCoder<JSONValue::Object>::encode(value.asObject(), out, path);
    case JSONValue::Kind::array: return JSONCoder<JSONValue::Array>::encode(value.asArray(), out, path);
    case JSONValue::Kind::null: out += "null"; return;
  }
}

}  // namespace orvale::api
