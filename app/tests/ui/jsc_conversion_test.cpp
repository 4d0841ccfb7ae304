// The reader over the engine's values, in a script context of its own (no display needed).

#include <gtest/gtest.h>

#include "ui/jsc_conversion.hpp"

namespace orvale::app {

// Lets a failed EXPECT_EQ print a refusal as "refused: " and its reason. It sits in the refusal's
// namespace so that argument-dependent lookup finds it.
void PrintTo(const PageValueRefusal& refusal, std::ostream* out) { *out << "refused: " << refusal.reason; }

namespace {

using shellcore::BridgeDate;
using shellcore::BridgeValue;

class JSCConversion : public ::testing::Test {
 protected:
  // Each test gets a fresh context, so globals or values from one test never reach another.
  void SetUp() override { context = jsc_context_new(); }
  void TearDown() override { g_object_unref(context); }

  // Passing -1 tells the engine the script ends at its NUL. The exception check keeps a script
  // error from passing as a refusal, and the script is streamed so the failing case is named. The
  // engine's value is released once it is converted.
  PageValueConversion convert(const char* script) {
    JSCValue* value = jsc_context_evaluate(context, script, -1);
    EXPECT_EQ(jsc_context_get_exception(context), nullptr) << script;
    auto converted = bridgeValueFromJSC(value);
    g_object_unref(value);
    return converted;
  }

  JSCContext* context = nullptr;
};

TEST_F(JSCConversion, ReadsWhatTheEngineHolds) {
  struct Case {
    const char* script;
    BridgeValue expected;
  };
  // An undefined member is dropped while null stays, and in arrays both undefined and a hole
  // become null. A Date becomes BridgeDate{5}, and a typed array becomes an array of numbers. The
  // last case shows that an object reached twice is no cycle and is written out twice.
  const Case cases[] = {
      {"({type: 'token', access_token: 'abc', expires_at: 12})",
       BridgeValue::Dictionary{{"type", "token"}, {"access_token", "abc"}, {"expires_at", 12}}},
      {"({d: new Date(5), u: undefined, n: null, b: false})",
       BridgeValue::Dictionary{{"d", BridgeDate{5}}, {"n", nullptr}, {"b", false}}},
      {"[1, undefined, , 'x']", BridgeValue::Array{1, nullptr, nullptr, "x"}},
      {"'\\ud83d\\ude00 \\u00e9'", "\U0001F600 \u00e9"},
      {"new Uint8Array([7, 8])", BridgeValue::Array{7, 8}},
      // An own member named "__proto__" is data; inherited members are not members.
      {"JSON.parse('{\"__proto__\": {\"x\": 1}, \"constructor\": \"c\"}')",
       BridgeValue::Dictionary{{"__proto__", BridgeValue::Dictionary{{"x", 1}}}, {"constructor", "c"}}},
      {"(function () { var o = Object.create({inherited: 1}); o.own = 2; return o; })()",
       BridgeValue::Dictionary{{"own", 2}}},
      {"(function () { var s = {v: 1}; return [s, s]; })()",
       BridgeValue::Array{BridgeValue::Dictionary{{"v", 1}}, BridgeValue::Dictionary{{"v", 1}}}},
  };
  for (const auto& c : cases) EXPECT_EQ(convert(c.script), PageValueConversion(c.expected)) << c.script;
}

TEST_F(JSCConversion, RefusesWhatNoMessageHolds) {
  struct Case {
    const char* script;
    const char* reason;
  };
  // The string case builds only 41 arrays, but 40 doublings reach 2^40 leaves, so shared values
  // count each time they appear. The array given length 4294967295 is empty yet refused by its
  // length. Both a lone high surrogate and a lone low one are refused, and 5 MiB of text exceeds
  // the limit of 4 MiB.
  const Case cases[] = {
      {"({access_token: 'ab\\u0000cd'})", "a string holds a NUL character"},
      {"({access_token: 'ab\\ud800cd'})", "a string holds an unpaired surrogate"},
      {"({access_token: 'ab\\udc00'})", "a string holds an unpaired surrogate"},
      {"({f: function () {}})", "it holds a function or another value that no message carries"},
      {"(function () { var o = {}; o.self = o; return o; })()", "it contains itself"},
      {"(function () { var a = []; a.length = 4294967295; return a; })()",
       "an array or object in it has more than 10000 elements"},
      {"new Uint8Array(2 * 1024 * 1024)", "an array or object in it has more than 10000 elements"},
      {"(function () { var o = {}; for (var i = 0; i < 20000; ++i) o['k' + i] = i; return o; })()",
       "an array or object in it has more than 10000 elements"},
      {"(function () { var s = 'leaf'; for (var i = 0; i < 40; ++i) s = [s, s]; return s; })()",
       "it holds more than 50000 values"},
      {"(function () { var a = []; for (var i = 0; i < 1000; ++i) a = [a]; return a; })()",
       "it is nested deeper than 64 levels"},
      {"'x'.repeat(5 * 1024 * 1024)", "its text is longer than 4194304 bytes"},
  };
  // The reason text must match word for word.
  for (const auto& c : cases) EXPECT_EQ(convert(c.script), PageValueConversion(PageValueRefusal{c.reason})) << c.script;
}

}  // namespace
}  // namespace orvale::app
