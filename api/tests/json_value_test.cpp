/*
 * Tests JSONValue, the untyped tree that holds any JSON document. Each case of the tree and its
 * equality are checked. Numbers are held as doubles and printed for display. Encoding refuses
 * non-finite numbers. EmptyReply takes any well-formed document but not an empty body.
 */
#include <gtest/gtest.h>

#include "orvale/api/json_coding.hpp"

namespace orvale::api {
namespace {

TEST(JSONValueTest, DecodesEveryKindAndRoundTrips) {
  auto value = decodeJSON<JSONValue>(R"([1, "two", true, null, {"n": 2.5}, [], {}])");
  JSONValue expected = JSONValue::array({
      JSONValue::number(1),
      JSONValue::string("two"),
      JSONValue::boolean(true),
      JSONValue::null(),
      JSONValue::object({{"n", JSONValue::number(2.5)}}),
      JSONValue::array({}),
      JSONValue::object({}),
  });
  EXPECT_EQ(value, expected);
  // Encoding the decoded tree and decoding it again gives an equal value.
  EXPECT_EQ(decodeJSON<JSONValue>(encodeJSON(value)), value);
}

TEST(JSONValueTest, EqualityIsByCaseAndPayload) {
  // Equality compares case and payload: 1 equals a decoded 1.0, arrays depend on order, and
  // objects do not depend on key order.
  EXPECT_EQ(JSONValue::number(1), decodeJSON<JSONValue>("1.0"));
  EXPECT_NE(JSONValue::number(1), JSONValue::boolean(true));
  EXPECT_NE(JSONValue::string("1"), JSONValue::number(1));
  EXPECT_NE(JSONValue::null(), JSONValue::object({}));
  EXPECT_NE(JSONValue::array({JSONValue::number(1), JSONValue::number(2)}),
            JSONValue::array({JSONValue::number(2), JSONValue::number(1)}));
  EXPECT_EQ(decodeJSON<JSONValue>(R"({"a":1,"b":2})"), decodeJSON<JSONValue>(R"({"b":2,"a":1})"));
}

TEST(JSONValueTest, DisplayString) {
  struct Case {
    JSONValue value;
    std::string expected;
  };
  // Integral values below 1e15 print without a fraction, while from 1e15 up the exponent form
  // appears. -0 prints as "0", and objects, arrays and null print as "".
  const Case cases[] = {
      {JSONValue::string("text"), "text"},
      {JSONValue::number(3.0), "3"},
      {JSONValue::number(-12.0), "-12"},
      {JSONValue::number(-0.0), "0"},
      {JSONValue::number(2.5), "2.5"},
      {JSONValue::number(0.1), "0.1"},
      {JSONValue::number(999999999999999.0), "999999999999999"},
      {JSONValue::number(1e15), "1e+15"},
      {JSONValue::number(-1e15), "-1e+15"},
      {JSONValue::number(1234567890123456.0), "1.234567890123456e+15"},
      {JSONValue::number(9007199254740992.0), "9.007199254740992e+15"},
      {JSONValue::number(12345678901234567168.0), "1.2345678901234567e+19"},
      {JSONValue::boolean(true), "true"},
      {JSONValue::boolean(false), "false"},
      {JSONValue::object({{"a", JSONValue::number(1)}}), ""},
      {JSONValue::array({JSONValue::number(1)}), ""},
      {JSONValue::null(), ""},
  };
  for (const auto& c : cases) EXPECT_EQ(c.value.displayString(), c.expected) << c.expected;
  // The non-integral forms must read back as the same double.
  EXPECT_EQ(std::stod(JSONValue::number(0.1 + 0.2).displayString()), 0.1 + 0.2);
}

TEST(JSONValueTest, LargeIntegersAreHeldAsDoubles) {
  // 2^53+1 cannot be held by a double and rounds to 2^53.
  auto value = decodeJSON<JSONValue>("9007199254740993");  // 2^53 + 1
  EXPECT_EQ(value.asNumber(), 9007199254740992.0);
}

TEST(JSONValueTest, NonFiniteNumbersCannotBeEncoded) {
  EXPECT_THROW(encodeJSON(JSONValue::number(std::nan(""))), EncodingError);
  EXPECT_THROW(encodeJSON(JSONValue::array({JSONValue::number(INFINITY)})), EncodingError);
}

TEST(EmptyReplyTest, DecodesFromAnyDocument) {
  // Any well-formed document is accepted and its content ignored; an empty body is not JSON and
  // fails.
  for (const char* body : {"{}", "[]", "null", "\"x\"", "0", R"({"ignored":[1,2]})"})
    EXPECT_NO_THROW(decodeJSON<EmptyReply>(body)) << body;
  EXPECT_THROW(decodeJSON<EmptyReply>(""), DecodingError);
}

}  // namespace
}  // namespace orvale::api
