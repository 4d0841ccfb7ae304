/*
 * Reads one flat JSON object by recursive descent, and writes JSON strings and numbers. Parser
 * keeps one offset into the text: object() reads the top level and keeps each member's value,
 * value() sorts a value by its first character, and skipComposite() walks nested arrays and
 * objects only to check their syntax, recursing through value() with a depth count. Every
 * malformed input throws JSONError naming the offset where parsing stopped. Number literals are
 * kept as text, and integerOf and doubleOf convert them only when a caller asks.
 */
#include "json_text.hpp"

#include <charconv>
#include <cmath>

#include "orvale/base/hex.hpp"
#include "orvale/base/json_string.hpp"
#include "orvale/base/utf8.hpp"

namespace orvale::photos::detail::json {
namespace {

// Members of the top object are at depth 1. A composite at depth 65 fails, so 64 nested levels are
// the most accepted.
constexpr int kDeepestNesting = 64;

class Parser {
 public:
  explicit Parser(std::string_view text) : text_(text) {}

  // A comma right before '}' is rejected, because the loop then expects a key string. Whitespace
  // may follow the closing brace, but nothing else may.
  std::map<std::string, Value, std::less<>> object() {
    std::map<std::string, Value, std::less<>> members;
    skipSpace();
    expect('{');
    skipSpace();
    if (peek() == '}') {
      ++at_;
    } else {
      for (;;) {
        skipSpace();
        std::string key = string();
        skipSpace();
        expect(':');
        Value value = this->value(1);
        // The value is parsed before the duplicate check, so a repeated key fails at the offset
        // after its value.
        if (!members.emplace(std::move(key), std::move(value)).second) fail("a key appears twice");
        skipSpace();
        if (peek() == ',') {
          ++at_;
          continue;
        }
        expect('}');
        break;
      }
    }
    skipSpace();
    if (at_ != text_.size()) fail("text after the object");
    return members;
  }

 private:
  [[noreturn]] void fail(const std::string& what) const {
    throw JSONError("Not a JSON object: " + what + " at offset " + std::to_string(at_));
  }

  // Past the end this returns '\0', which matches no expected character. Truncated text therefore
  // lands in a failure branch and never reads beyond text_.
  char peek() const { return at_ < text_.size() ? text_[at_] : '\0'; }

  void expect(char c) {
    if (peek() != c) fail(std::string("expected '") + c + "'");
    ++at_;
  }

  void skipSpace() {
    while (at_ < text_.size() &&
           (text_[at_] == ' ' || text_[at_] == '\t' || text_[at_] == '\n' || text_[at_] == '\r')) {
      ++at_;
    }
  }

  // Only scalars keep their content. A composite records its kind after skipComposite has checked
  // it, and its members are dropped.
  Value value(int depth) {
    skipSpace();
    Value result;
    const char c = peek();
    if (c == '"') {
      result.kind = Value::Kind::string;
      result.text = string();
    } else if (c == '-' || (c >= '0' && c <= '9')) {
      result.kind = Value::Kind::number;
      result.text = number();
    } else if (literal("true")) {
      result.kind = Value::Kind::boolean;
      result.boolean = true;
    } else if (literal("false")) {
      result.kind = Value::Kind::boolean;
    } else if (literal("null")) {
      result.kind = Value::Kind::null;
    } else if (c == '[' || c == '{') {
      result.kind = Value::Kind::composite;
      skipComposite(depth);
    } else {
      fail("expected a value");
    }
    return result;
  }

  // substr clamps at the end of the text, so a short remainder compares unequal and nothing is
  // consumed.
  bool literal(std::string_view word) {
    if (text_.substr(at_, word.size()) != word) return false;
    at_ += word.size();
    return true;
  }

  // Inside nested objects, keys are parsed so their syntax is checked, then discarded, so
  // duplicate keys there are allowed.
  void skipComposite(int depth) {
    if (depth > kDeepestNesting) fail("nested too deeply");
    const char close = peek() == '[' ? ']' : '}';
    ++at_;
    skipSpace();
    if (peek() == close) {
      ++at_;
      return;
    }
    for (;;) {
      skipSpace();
      if (close == '}') {
        string();
        skipSpace();
        expect(':');
      }
      value(depth + 1);
      skipSpace();
      if (peek() == ',') {
        ++at_;
        continue;
      }
      expect(close);
      return;
    }
  }

  // Reads the JSON grammar: optional minus, then a lone 0 or a run of digits, then an optional
  // fraction and exponent. For "01", only "0" is taken, and the '1' then fails at the caller's
  // expect.
  std::string number() {
    const size_t start = at_;
    auto digits = [&] {
      const size_t from = at_;
      while (at_ < text_.size() && text_[at_] >= '0' && text_[at_] <= '9') ++at_;
      if (at_ == from) fail("expected a digit");
    };
    if (peek() == '-') ++at_;
    if (peek() == '0') {
      ++at_;
    } else {
      digits();
    }
    if (peek() == '.') {
      ++at_;
      digits();
    }
    if (peek() == 'e' || peek() == 'E') {
      ++at_;
      if (peek() == '+' || peek() == '-') ++at_;
      digits();
    }
    return std::string(text_.substr(start, at_ - start));
  }

  // Reads exactly four hex digits, most significant first: "00e9" gives 0xE9.
  unsigned hexQuad() {
    unsigned value = 0;
    for (int i = 0; i < 4; ++i) {
      const int digit = base::hexDigitValue(peek());
      if (digit < 0) fail("expected four hexadecimal digits");
      value = value << 4 | static_cast<unsigned>(digit);
      ++at_;
    }
    return value;
  }

  // Encodes one code point, which is at most 0x10FFFF after surrogate joining. Example: 0xE9 gives
  // C3 A9.
  static void appendUTF8(std::string& out, unsigned code) {
    if (code < 0x80) {
      out += static_cast<char>(code);
    } else if (code < 0x800) {
      out += static_cast<char>(0xC0 | code >> 6);
      out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
      out += static_cast<char>(0xE0 | code >> 12);
      out += static_cast<char>(0x80 | (code >> 6 & 0x3F));
      out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | code >> 18);
      out += static_cast<char>(0x80 | (code >> 12 & 0x3F));
      out += static_cast<char>(0x80 | (code >> 6 & 0x3F));
      out += static_cast<char>(0x80 | (code & 0x3F));
    }
  }

  // Unescaped runs are copied in bulk. A raw byte below 0x20 ends the run and fails as a control
  // character.
  std::string string() {
    expect('"');
    std::string out;
    for (;;) {
      const size_t run = at_;
      while (at_ < text_.size() && text_[at_] != '"' && text_[at_] != '\\' &&
             static_cast<unsigned char>(text_[at_]) >= 0x20) {
        ++at_;
      }
      out.append(text_.substr(run, at_ - run));
      if (at_ >= text_.size()) fail("a string that does not end");
      const char c = text_[at_++];
      if (c == '"') break;
      if (c != '\\') fail("a control character in a string");
      if (at_ >= text_.size()) fail("a string that does not end");
      const char escape = text_[at_++];
      switch (escape) {
        case '"': out += '"'; break;
        case '\\': out += '\\'; break;
        case '/': out += '/'; break;
        case 'b': out += '\b'; break;
        case 'f': out += '\f'; break;
        case 'n': out += '\n'; break;
        case 'r': out += '\r'; break;
        case 't': out += '\t'; break;
        case 'u': {
          unsigned code = hexQuad();
          if (code >= 0xDC00 && code <= 0xDFFF) fail("a lone low surrogate");
          if (code >= 0xD800 && code <= 0xDBFF) {
            if (!literal("\\u")) fail("a lone high surrogate");
            const unsigned low = hexQuad();
            if (low < 0xDC00 || low > 0xDFFF) fail("a lone high surrogate");
            code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
          }
          appendUTF8(out, code);
          break;
        }
        default: fail("an unknown escape");
      }
    }
    // Escapes always yield valid sequences, so this check catches invalid raw bytes copied from
    // the input runs.
    if (!base::isValidUTF8(out)) fail("a string that is not UTF-8");
    return out;
  }

  std::string_view text_;
  size_t at_ = 0;
};

}  // namespace

void appendString(std::string& out, std::string_view text) {
  if (!base::appendJSONString(out, text)) throw JSONError("A string to encode is not valid UTF-8");
}

void appendInteger(std::string& out, std::int64_t value) { out += std::to_string(value); }

// JSON has no form for NaN or infinity, so they are refused. to_chars without a format writes the
// shortest text that reads back to the same double.
void appendNumber(std::string& out, double value) {
  if (!std::isfinite(value)) throw JSONError("A number to encode is not finite");
  char buffer[32];
  const auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value);
  if (error != std::errc()) throw JSONError("A number could not be written");
  out.append(buffer, end);
}

std::map<std::string, Value, std::less<>> parseObject(std::string_view text) { return Parser(text).object(); }

// A literal without '.', 'e' or 'E' is parsed as an integer directly, so values near 2^63 stay
// exact. Any other literal goes through a double: "3.0" gives 3, while "1.5" and "1e30" throw.
std::int64_t integerOf(const Value& number) {
  const std::string& literal = number.text;
  if (literal.find_first_of(".eE") == std::string::npos) {
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(literal.data(), literal.data() + literal.size(), value);
    if (error != std::errc() || end != literal.data() + literal.size()) {
      throw JSONError("The number " + literal + " is no 64-bit integer");
    }
    return value;
  }
  const double value = doubleOf(number);
  // 2^63 is exactly representable; every integral double below it fits.
  if (value != std::trunc(value) || value < -9223372036854775808.0 || value >= 9223372036854775808.0) {
    throw JSONError("The number " + literal + " is no 64-bit integer");
  }
  return static_cast<std::int64_t>(value);
}

// The whole literal must be consumed. A literal too large for a double makes from_chars report out
// of range, and that throws.
double doubleOf(const Value& number) {
  double value = 0;
  const auto [end, error] = std::from_chars(number.text.data(), number.text.data() + number.text.size(), value);
  if (error != std::errc() || end != number.text.data() + number.text.size() || !std::isfinite(value)) {
    throw JSONError("The number " + number.text + " is out of range");
  }
  return value;
}

}  // namespace orvale::photos::detail::json
