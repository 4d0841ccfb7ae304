// Item keys: their form, the spread of the characters drawn and the rejection of biased draws.

#include <gtest/gtest.h>

#include <deque>
#include <map>

#include "orvale/api/item_keys.hpp"

namespace orvale::api {
namespace {

TEST(ZoteroItemKey, ValidKeysAreEightAlphabetCharacters) {
  EXPECT_EQ(ZoteroItemKey::alphabet.size(), 33u);
  struct Case {
    std::string text;
    bool valid;
  };
  for (const auto& c : std::vector<Case>{{"ABCDEFGH", true},
                                         {"23456789", true},
                                         {"abcdefgh", false},
                                         {"ABCDEFG", false},
                                         {"ABCDEFGHJ", false},
                                         {"ABCDEFG0", false},
                                         {"ABCDEFGO", false},
                                         {"ABCDEFG1", false},
                                         {"", false},
                                         {"ABCDEFG\xC3\x89", false},
                                         {"ZZZZZZZZ", true},
                                         // keys become file names: nothing path-like gets through
                                         {"../../xy", false},
                                         {"ABCD/FGH", false},
                                         {std::string("ABCDEFG\0", 8), false}})
    EXPECT_EQ(ZoteroItemKey::isValid(c.text), c.valid) << c.text;
}

TEST(ZoteroItemKey, MadeKeysAreValidAndSpreadOverTheAlphabet) {
  constexpr int kKeys = 100'000;
  std::map<char, int> counts;
  for (int i = 0; i < kKeys; ++i) {
    std::string key = ZoteroItemKey::make();
    ASSERT_TRUE(ZoteroItemKey::isValid(key)) << key;
    for (char c : key) ++counts[c];
  }
  ASSERT_EQ(counts.size(), ZoteroItemKey::alphabet.size()) << "every character is drawn";
  const double expected = kKeys * 8.0 / 33.0;  // about 24,242 per character
  for (const auto& [c, n] : counts) {
    EXPECT_GT(n, expected * 0.9) << c;
    EXPECT_LT(n, expected * 1.1) << c;
  }
}

// r × 33 has the low half `low` and the high half `high` for r = (high · 2^64 + low) / 33, which
// is whole when the sum is a multiple of 33.
std::uint64_t drawGiving(unsigned high, std::uint64_t low) {
  __extension__ using Wide = unsigned __int128;
  const Wide product = (static_cast<Wide>(high) << 64) | low;
  EXPECT_EQ(product % 33, 0u);
  return static_cast<std::uint64_t>(product / 33);
}

TEST(ZoteroItemKey, DrawsWhoseLowHalfFallsBelowSixteenAreRejected) {
  // 2^64 ≡ 16 (mod 33), so a product with low half `low` needs a high half h with
  // h·16 + low ≡ 0 (mod 33).
  auto highFor = [](std::uint64_t low) {
    for (unsigned h = 0; h < 33; ++h)
      if ((h * 16 + low) % 33 == 0) return h;
    return 0u;
  };
  const unsigned high15 = highFor(15), high16 = highFor(16);
  std::deque<std::uint64_t> draws = {drawGiving(high15, 15), drawGiving(high16, 16)};
  for (int i = 0; i < 7; ++i) draws.push_back(1);  // 1 × 33: index 0, "2"
  int calls = 0;
  std::string key = ZoteroItemKey::make([&] {
    ++calls;
    auto next = draws.front();
    draws.pop_front();
    return next;
  });
  EXPECT_EQ(calls, 9) << "the draw with low half 15 was drawn again";
  EXPECT_EQ(key, std::string(1, ZoteroItemKey::alphabet[high16]) + "2222222");
}

}  // namespace
}  // namespace orvale::api
