#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "../src/byte_order_sort.hpp"

namespace orvale::api::detail {
namespace {

// Texts built from a few bytes, so that many share long beginnings, differ only in zero bytes at
// their end, repeat, or hold bytes above 0x7F (which must sort after ASCII).
std::vector<std::string> byteOrderSortTexts(std::mt19937& random, std::size_t count, std::size_t longest) {
  const std::string prefixes[] = {"", "abcdefgh", "abcdefghabcdefgh", std::string("ab\0\0\0\0\0\0", 8), "k"};
  const char alphabet[] = {'a', 'b', '\0', '\x7F', '\x80', '\xC3', '\xFF', '0', '9'};
  std::vector<std::string> texts;
  for (std::size_t i = 0; i < count; ++i) {
    std::string text = prefixes[random() % std::size(prefixes)];
    for (std::size_t n = random() % (longest + 1); n > 0; --n) text.push_back(alphabet[random() % std::size(alphabet)]);
    texts.push_back(std::move(text));
  }
  return texts;
}

// Below and above the size where the radix passes take over, and with texts short enough that
// most differ only in their first word or long enough to need several.
TEST(ByteOrderSort, AgreesWithStringComparison) {
  std::mt19937 random(7);
  const std::size_t counts[] = {0, 1, 2, 63, 64, 65, 300, 5000};
  const std::size_t longests[] = {0, 3, 9, 40};
  for (std::size_t count : counts)
    for (std::size_t longest : longests) {
      const auto texts = byteOrderSortTexts(random, count, longest);
      std::vector<std::string_view> sorted(texts.begin(), texts.end());
      sortInByteOrder(sorted);
      std::vector<std::string> expected = texts;
      std::sort(expected.begin(), expected.end());
      ASSERT_EQ(std::vector<std::string>(sorted.begin(), sorted.end()), expected)
          << count << " texts of up to " << longest << " added bytes";
    }
}

}  // namespace
}  // namespace orvale::api::detail
