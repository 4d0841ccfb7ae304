/*
 * Tests ZoteroItemKey in two ways. One table checks isValid input by input. The other draws 500
 * keys from make, expects each to pass isValid, and expects them together to use every character
 * of ZoteroItemKey::alphabet.
 */
#include "orvale/api/zotero_item_key.hpp"

#include <gtest/gtest.h>

#include <set>
#include <string>

using namespace std::string_literals;

namespace orvale::api {
namespace {

TEST(ZoteroItemKey, Validity) {
  // Only keys of exactly eight characters taken from the alphabet are valid. The failing rows show
  // that lowercase, the characters 0, O and 1, slashes and lengths 7 and 9 are refused. The "\0"s
  // literal keeps its embedded NUL, so that key really is eight characters long.
  const std::vector<std::pair<std::string, bool>> cases = {
      {"ABCDEFGH", true},   {"23456789", true},   {"ZZZZZZZZ", true},   {"abcdefgh", false}, {"ABCDEFG", false},
      {"ABCDEFGHJ", false}, {"ABCDEFG0", false},  {"ABCDEFGO", false},  {"ABCDEFG1", false}, {"", false},
      {"../../xy", false},  {"ABCD/FGH", false},  {"ABCDEFG\0"s, false},
  };
  for (const auto& [key, valid] : cases) EXPECT_EQ(ZoteroItemKey::isValid(key), valid) << key;
}

TEST(ZoteroItemKey, MadeKeysAreValidAndReachTheWholeAlphabet) {
  std::set<char> seen;
  for (int i = 0; i < 500; ++i) {
    auto key = ZoteroItemKey::make();
    ASSERT_TRUE(ZoteroItemKey::isValid(key)) << key;
    seen.insert(key.begin(), key.end());
  }
  // 500 keys of eight characters each give 4000 drawn characters, and the set of those must be as
  // large as the whole alphabet.
  EXPECT_EQ(seen.size(), ZoteroItemKey::alphabet.size());
}

}  // namespace
}  // namespace orvale::api
