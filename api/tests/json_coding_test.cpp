/*
 * Exercises the JSON coding kit end to end. Models decode through JSONObjectReader accessors,
 * which differ in how they treat missing keys, nulls and wrong types. Failures throw DecodingError
 * with the path to the field, such as "children[1].n". The reader is also checked for its nesting
 * cap, for exact integer limits and for error messages that stay UTF-8. Encoding goes through
 * JSONObjectWriter in the order of the write calls. Its numbers and strings must match the JSON
 * library's own dump, and it refuses non-finite numbers and ill-formed UTF-8 with a path.
 */
#include "orvale/api/json_coding.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "orvale/base/utf8.hpp"

namespace orvale::api {
namespace {

using ::testing::HasSubstr;

// Enums reach the kit as raw strings: toRaw for writing and a fromRaw specialisation for reading.
enum class Colour { red, dark_blue };
std::string_view toRaw(Colour c) { return c == Colour::red ? "red" : "dark_blue"; }

}  // namespace

// An explicit specialisation has to sit in the namespace of the kit's template, outside the
// anonymous namespace. Returning nullopt is what makes the decoder report an unknown value.
template <>
std::optional<Colour> fromRaw<Colour>(std::string_view raw) {
  if (raw == "red") return Colour::red;
  if (raw == "dark_blue") return Colour::dark_blue;
  return std::nullopt;
}

namespace {

// Gives the models a nested object so that errors inside arrays carry an index and a key in their
// path.
struct Child {
  std::int64_t n = 0;
  bool operator==(const Child&) const = default;
  static Child decode(const JSONObjectReader& r) { return {r.required<std::int64_t>("n")}; }
  void encode(JSONObjectWriter& w) const { w.write("n", n); }
};

// One field of every kind the kit offers.
struct Model {
  std::string id;
  std::optional<std::string> note;
  std::int64_t count = 0;
  bool flag = false;
  std::vector<Child> children;
  Colour colour = Colour::red;
  std::optional<double> score;
  bool operator==(const Model&) const = default;

  // required fails on a missing or null key. optional gives nullopt for missing or null but fails
  // on a wrong type, and defaulted does the same with its default. tolerant and tolerantOptional
  // also turn a wrong type into the default or nullopt, so "flag":"yes" becomes false.
  static Model decode(const JSONObjectReader& r) {
    return {r.required<std::string>("id"),
            r.optional<std::string>("note"),
            r.defaulted<std::int64_t>("count", 7),
            r.tolerant<bool>("flag", false),
            r.defaulted<std::vector<Child>>("children", {}),
            r.defaulted<Colour>("colour", Colour::red),
            r.tolerantOptional<double>("score")};
  }
};

// An integral double such as 3.0 is taken as an integer, and both int64 extremes pass exactly.
TEST(JSONCodingDecode, AcceptsTheModelsRules) {
  struct Case {
    const char* json;
    Model expected;
  };
  const Case cases[] = {
      {R"({"id":"a"})", {"a", std::nullopt, 7, false, {}, Colour::red, std::nullopt}},
      {R"({"id":"a","note":null,"count":null,"flag":null,"children":null,"colour":null,"score":null})",
       {"a", std::nullopt, 7, false, {}, Colour::red, std::nullopt}},
      {R"({"id":"a","note":"","count":3.0,"flag":true,"children":[{"n":1},{"n":-2}],"colour":"dark_blue","score":1})",
       {"a", "", 3, true, {{1}, {-2}}, Colour::dark_blue, 1.0}},
      {R"({"id":"a","flag":"yes","score":"high"})", {"a", std::nullopt, 7, false, {}, Colour::red, std::nullopt}},
      {R"({"id":"a","count":-9223372036854775808})",
       {"a", std::nullopt, INT64_MIN, false, {}, Colour::red, std::nullopt}},
      {R"({"id":"a","count":9223372036854775807,"extra":{"ignored":true}})",
       {"a", std::nullopt, INT64_MAX, false, {}, Colour::red, std::nullopt}},
  };
  for (const auto& c : cases) EXPECT_EQ(decodeJSON<Model>(c.json), c.expected) << c.json;
}

TEST(JSONCodingDecode, RefusesWithTheCodingPath) {
  struct Case {
    const char* json;
    const char* message;
  };
  const Case cases[] = {
      {R"({})", "id: the key is missing"},
      {R"({"id":null})", "id: the value is null"},
      {R"({"id":5})", "id: expected a string, found a number"},
      {R"({"id":"a","note":false})", "note: expected a string, found a boolean"},
      {R"({"id":"a","count":1.5})", "count: expected an integer, found 1.5"},
      {R"({"id":"a","count":1e30})", "count: expected an integer, found 1e+30"},
      {R"({"id":"a","count":9223372036854775808})", "count: the integer 9223372036854775808 is out of range"},
      // Just below the smallest integer: as a double these round to exactly -2^63.
      {R"({"id":"a","count":-9223372036854775809})", "count: expected an integer, found -9.223372036854778e+18"},
      {R"({"id":"a","count":-9223372036854776832})", "count: expected an integer, found -9.223372036854778e+18"},
      {R"({"id":"a","count":"3"})", "count: expected an integer, found a string"},
      {R"({"id":"a","count":true})", "count: expected an integer, found a boolean"},
      {R"({"id":"a","children":[{"n":1},{"n":"2"}]})", "children[1].n: expected an integer, found a string"},
      {R"({"id":"a","children":[{"n":1},{}]})", "children[1].n: the key is missing"},
      {R"({"id":"a","children":{}})", "children: expected an array, found an object"},
      {R"({"id":"a","colour":"Red"})", "colour: unknown value \"Red\""},
      {R"([])", "expected an object, found an array"},
  };
  // Each message is compared in full, path prefix included.
  for (const auto& c : cases) {
    try {
      decodeJSON<Model>(c.json);
      ADD_FAILURE() << "decoded " << c.json;
    } catch (const DecodingError& e) {
      EXPECT_STREQ(e.what(), c.message) << c.json;
    }
  }
}

// Neither numbers, the string "true" nor null stand in for a boolean.
TEST(JSONCodingDecode, BooleansAreOnlyTrueAndFalse) {
  EXPECT_TRUE(decodeJSON<bool>("true"));
  for (const char* text : {"1", "0", "\"true\"", "null"}) EXPECT_THROW(decodeJSON<bool>(text), DecodingError) << text;
}

// A depth of exactly kMaxReplyNesting decodes and one more fails. A string of 1000 brackets with
// an escaped quote in it stays at depth one.
TEST(JSONCodingDecode, NestingIsCappedWithoutBeingFooledByStrings) {
  auto nested = [](std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); };
  EXPECT_NO_THROW(decodeJSON<JSONValue>(nested(kMaxReplyNesting)));
  try {
    decodeJSON<JSONValue>(nested(kMaxReplyNesting + 1));
    FAIL();
  } catch (const DecodingError& e) {
    EXPECT_THAT(e.what(), HasSubstr("nested deeper"));
  }
  EXPECT_THROW(decodeJSON<JSONValue>(nested(100000)), DecodingError);
  // Brackets inside strings (escaped quotes included) do not count.
  std::string inString = "[\"" + std::string(1000, '[') + "\\\"" + std::string(1000, '{') + "\"]";
  EXPECT_NO_THROW(decodeJSON<JSONValue>(inString));
}

// The bodies cover syntax errors, ill-formed UTF-8 inside strings and keys, and numbers beyond the
// double range.
TEST(JSONCodingDecode, InvalidDocumentsFailWithTextThatIsUTF8) {
  for (const char* text :
       {"", "{", "{\"a\":}", "[1,]", "\"\xff\"", "[\"\xc3\"]", "{\"\xed\xa0\x80\":1}", "1e400", "[-1e400]"}) {
    try {
      decodeJSON<JSONValue>(text);
      ADD_FAILURE() << "decoded " << text;
    } catch (const DecodingError& e) {
      // The parser quotes what it read last; the message reaches the screen.
      EXPECT_TRUE(base::isValidUTF8(e.what())) << e.what();
    }
  }
}

// A literal just past -2^63 is refused even though its double value is exactly -2^63. The same
// value written with a fraction part is accepted.
TEST(JSONCodingDecode, IntegersAtTheLowerLimitCompareExactly) {
  EXPECT_EQ(decodeJSON<std::int64_t>("-9223372036854775808"), INT64_MIN);
  EXPECT_EQ(decodeJSON<std::int64_t>("-9223372036854775808.0"), INT64_MIN);  // written as a double: a double
  EXPECT_THROW(decodeJSON<std::int64_t>("-9223372036854775809"), DecodingError);
  EXPECT_THROW(decodeJSON<std::int64_t>("-9223372036854776832"), DecodingError);
  // A double reader still takes them.
  EXPECT_NEAR(decodeJSON<double>("-9223372036854775809"), -9223372036854775808.0, 4096);
}

// write always emits its key, writeIfPresent skips nullopt, and writeNullable emits null for
// nullopt.
struct Body {
  std::string title;
  std::optional<std::string> parent;
  std::optional<std::string> clearable;
  std::optional<double> weight;
  std::vector<std::string> tags;
  void encode(JSONObjectWriter& w) const {
    w.write("title", title);
    w.writeIfPresent("parent", parent);
    w.writeNullable("clearable", clearable);
    w.writeIfPresent("weight", weight);
    w.write("tags", tags);
  }
};

TEST(JSONCodingEncode, KeepsKeyOrderOmitsAbsentAndWritesExplicitNulls) {
  EXPECT_EQ(encodeJSON(Body{"t", std::nullopt, std::nullopt, std::nullopt, {}}),
            R"({"title":"t","clearable":null,"tags":[]})");
  EXPECT_EQ(encodeJSON(Body{"t", "p", "c", 0.5, {"x", "y"}}),
            R"({"title":"t","parent":"p","clearable":"c","weight":0.5,"tags":["x","y"]})");
}

// Whatever cannot be sent throws EncodingError naming the field, with an index for array elements.
TEST(JSONCodingEncode, RefusesWhatCannotBeSentAndNamesWhere) {
  struct Case {
    Body body;
    const char* message;
  };
  const Case cases[] = {
      {{"t", std::nullopt, std::nullopt, std::nan(""), {}}, "weight: a number that is not finite cannot be sent"},
      {{"t", std::nullopt, std::nullopt, -INFINITY, {}}, "weight: a number that is not finite cannot be sent"},
      {{"t", std::nullopt, std::nullopt, std::nullopt, {"ok", "bad\xc3"}},
       "tags[1]: text that is not UTF-8 cannot be sent"},
      {{"\xed\xa0\x80", std::nullopt, std::nullopt, std::nullopt, {}}, "title: text that is not UTF-8 cannot be sent"},
  };
  for (const auto& c : cases) {
    try {
      encodeJSON(c.body);
      ADD_FAILURE() << "encoded " << c.message;
    } catch (const EncodingError& e) {
      EXPECT_STREQ(e.what(), c.message);
    }
  }
}

TEST(JSONCodingEncode, WritesNumbersAndTextAsNlohmannDoes) {
  // Bodies are written without a document, yet must read exactly as the dumped document did.
  const std::vector<double> numbers = {0.0,           -0.0,
                                       48.0,          1e-05,
                                       0.1,           1.0 / 3,
                                       5e-324,        1e30,
                                       -2.5e-300,     9007199254740993.0,
                                       1e15,          1e16,
                                       123456789.125, -1.7976931348623157e308};
  for (double d : numbers) {
    SCOPED_TRACE(d);
    // Every case is wrapped in a one-element array and compared with the library's dump of the
    // same array: subnormals, negative zero, 2^53+1 and huge magnitudes alike.
    EXPECT_EQ(encodeJSON(std::vector<double>{d}), OrderedJson::array({d}).dump());
  }
  const std::vector<std::int64_t> integers = {0, -1, 42, std::numeric_limits<std::int64_t>::min(),
                                              std::numeric_limits<std::int64_t>::max()};
  for (std::int64_t i : integers) EXPECT_EQ(encodeJSON(std::vector<std::int64_t>{i}), OrderedJson::array({i}).dump());
  // The largest uint64 is written as an unsigned integer, not converted to a double.
  EXPECT_EQ(encodeJSON(std::vector<std::uint64_t>{std::numeric_limits<std::uint64_t>::max()}),
            "[18446744073709551615]");
  const std::vector<std::string> texts = {
      "", "plain", "quote \" and \\", "line\nreturn\rtab\t", "\x01\x1f\x7f", "\u00e9\u2028\U0001F600"};
  for (const auto& text : texts) {
    SCOPED_TRACE(text);
    EXPECT_EQ(encodeJSON(std::vector<std::string>{text}), OrderedJson::array({text}).dump());
  }
  std::map<std::string, JSONValue> value = {{"b", JSONValue::boolean(true)},
                                            {"n", JSONValue::null()},
                                            {"x", JSONValue::number(3)},
                                            {"a", JSONValue::array({JSONValue::string("s")})}};
  // std::map orders the keys alphabetically, and a JSONValue number is a double, so 3 comes out as
  // "3.0".
  EXPECT_EQ(encodeJSON(value), R"({"a":["s"],"b":true,"n":null,"x":3.0})");
}

// Enums encode through toRaw, and a vector of models survives a round trip.
TEST(JSONCodingEncode, EnumsAndModelsRoundTrip) {
  EXPECT_EQ(encodeJSON(std::vector<Colour>{Colour::dark_blue, Colour::red}), R"(["dark_blue","red"])");
  EXPECT_EQ(decodeJSON<std::vector<Child>>(encodeJSON(std::vector<Child>{{1}, {2}})), (std::vector<Child>{{1}, {2}}));
}

}  // namespace
}  // namespace orvale::api
