/*
 * Checks the hex helpers against fixed expectations. Every byte value is encoded in lower and
 * upper case and decoded back, and hex is appended after existing text. Malformed text decodes to
 * std::nullopt, and single characters map to their digit value or -1.
 */
#include "orvale/base/hex.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace orvale::base {
namespace {

TEST(Hex, EveryByteRoundTripsInBothCases) {
  std::string all;
  // Each byte value appears once in ascending order, so the lowercase text is 512 characters long,
  // from "00010203" to "fcfdfeff".
  for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
  const std::string lower = hexEncode(all);
  const std::string upper = hexEncode(all, HexCase::upper);
  EXPECT_EQ(lower.substr(0, 8), "00010203");
  EXPECT_EQ(lower.substr(lower.size() - 8), "fcfdfeff");
  EXPECT_EQ(upper.substr(upper.size() - 8), "FCFDFEFF");
  EXPECT_EQ(hexDecode(lower), all);
  EXPECT_EQ(hexDecode(upper), all);

  const std::vector<std::uint8_t> bytes = {0x00, 0x7f, 0x80, 0xab};
  EXPECT_EQ(hexEncode(bytes), "007f80ab");
  std::string appended = "%";
  // The explicit length of 2 keeps exactly the two bytes, and appendHex adds to the end of the
  // string, so the "%" already there stays in front.
  appendHex(appended, std::string_view("\xE2\x82", 2), HexCase::upper);
  EXPECT_EQ(appended, "%E282");
  EXPECT_EQ(hexEncode(std::string_view()), "");
  EXPECT_EQ(hexDecode(""), std::string());
}

TEST(Hex, MalformedTextDecodesToNothing) {
  // Odd lengths, non-hex letters, a "0x" prefix, whitespace at either end and multibyte UTF-8 each
  // reject the whole input. No partial result comes back.
  for (const char* bad : {"0", "abc", "0g", "g0", "0x00", " 00", "00 ", "--", "1\xC3\xA9", "z"}) {
    EXPECT_EQ(hexDecode(bad), std::nullopt) << bad;
  }
  // The NUL is given an explicit length, so it is tested as a bad second digit instead of ending
  // the text.
  EXPECT_EQ(hexDecode(std::string_view("0\0", 2)), std::nullopt);
}

TEST(Hex, DigitValues) {
  struct Case {
    char c;
    int value;
  };
  // '/', ':', '@' and '`' sit just outside the digit and letter ranges, and 'g' and 'G' sit just
  // past 'f' and 'F'. '\xff' is a negative char wherever char is signed.
  for (const Case& c : std::vector<Case>{{'0', 0},
                                         {'9', 9},
                                         {'a', 10},
                                         {'f', 15},
                                         {'A', 10},
                                         {'F', 15},
                                         {'g', -1},
                                         {'G', -1},
                                         {'/', -1},
                                         {':', -1},
                                         {'@', -1},
                                         {'`', -1},
                                         {'\0', -1},
                                         {'\xff', -1}}) {
    // Printed as an int because NUL and 0xff are not readable in the failure text.
    EXPECT_EQ(hexDigitValue(c.c), c.value) << static_cast<int>(c.c);
  }
}

}  // namespace
}  // namespace orvale::base
