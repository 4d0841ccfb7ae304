/*
 * Checks that appendJSONString appends a quoted, escaped string after existing text while leaving
 * '/', non-ASCII UTF-8 and 0x7f as they are. It also checks that text that is not UTF-8 is
 * refused.
 */
#include <gtest/gtest.h>

#include <string>

#include "orvale/base/json_string.hpp"

namespace orvale::base {
namespace {

TEST(JSONString, EscapesWhatJSONRequiresAndKeepsTheRest) {
  struct Case {
    std::string text;
    std::string json;
  };
  const Case cases[] = {
      {"", R"("")"},
      {"plain/path é", "\"plain/path é\""},
      {"say \"hi\" \\ there", R"("say \"hi\" \\ there")"},
      {"a\nb\rc\td", R"("a\nb\rc\td")"},
      {std::string("nul\0\x01\x1f\x7f", 7), "\"nul\\u0000\\u0001\\u001f\x7f\""},
      {"\"", R"("\"")"},
  };
  for (const auto& c : cases) {
    std::string out = "[";
    ASSERT_TRUE(appendJSONString(out, c.text)) << c.text;
    EXPECT_EQ(out, "[" + c.json) << c.text;
  }
}

TEST(JSONString, RefusesTextThatIsNotUTF8) {
  std::string out = "x";
  EXPECT_FALSE(appendJSONString(out, "bad\xff"));
  EXPECT_FALSE(appendJSONString(out, "\xed\xa0\x80"));  // a surrogate
  // Both refused calls left out unchanged, so a refusal appends nothing.
  EXPECT_EQ(out, "x");
}

}  // namespace
}  // namespace orvale::base
