/*
 * Checks that escapeForLog writes newlines, other control bytes, C1 controls and malformed or cut
 * UTF-8 as visible escapes, while valid UTF-8 passes through unchanged, no-break space included. A
 * logged file name therefore cannot begin a forged log line or send terminal sequences.
 */
#include <gtest/gtest.h>

#include "../src/log_text.hpp"

namespace orvale::photos::test {
namespace {

TEST(LogText, SpellsOutWhatCouldForgeALineOrSteerATerminal) {
  const std::pair<std::string, std::string> cases[] = {
      {"Skipped IMG_0001.JPG: not a JPEG file", "Skipped IMG_0001.JPG: not a JPEG file"},
      {"café → ☕ 𝄞", "café → ☕ 𝄞"},
      {"a\nSkipped b.jpg: forged", "a\\nSkipped b.jpg: forged"},
      {"cr\r tab\t nul" + std::string(1, '\0'), "cr\\r tab\\t nul\\x00"},
      {"\x1b[31mred\x7f", "\\x1b[31mred\\x7f"},
      {"C1 \xC2\x9B"
       "6n and NBSP \xC2\xA0",
       "C1 \\xc2\\x9b6n and NBSP \xC2\xA0"},
      {"Latin-1 caf\xE9 and a cut \xE2\x82", "Latin-1 caf\\xe9 and a cut \\xe2\\x82"},
      {"already \\n spelled", "already \\\\n spelled"},
  };
  // A backslash already in the text is doubled, so an escaped "\n" stays distinguishable from a
  // real newline. The input is printed with a failure to name the case.
  for (const auto& [text, expected] : cases) EXPECT_EQ(detail::escapeForLog(text), expected) << text;
}

}  // namespace
}  // namespace orvale::photos::test
