#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <optional>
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

// Positions put in the order of their texts, the looks counted being those no sort by bytes from
// the front can do without, each text up to the byte that parts it from its neighbours in order
// (one past its end where a neighbour equals it or goes on from it), a step more at the most for
// each, and the same whatever order the texts come in.
TEST(ByteOrderSort, PositionsSortWithTheLooksTheirTextsNeedWhateverTheirOrder) {
  std::mt19937 random(11);
  const auto shared = [](std::string_view a, std::string_view b) {
    return static_cast<std::size_t>(std::mismatch(a.begin(), a.end(), b.begin(), b.end()).first - a.begin());
  };
  for (const std::size_t count : {0, 1, 2, 65, 5000})
    for (const std::size_t longest : {0, 3, 40}) {
      SCOPED_TRACE(std::to_string(count) + " texts of up to " + std::to_string(longest) + " added bytes");
      const auto texts = byteOrderSortTexts(random, count, longest);
      const std::vector<std::string_view> views(texts.begin(), texts.end());
      std::vector<std::string> expected = texts;
      std::sort(expected.begin(), expected.end());
      std::size_t looks = 0;
      for (std::size_t i = 0; count > 1 && i < count; ++i)
        looks += 1 + std::max(i > 0 ? shared(expected[i], expected[i - 1]) : 0,
                              i + 1 < count ? shared(expected[i], expected[i + 1]) : 0);
      std::vector<std::uint32_t> given(count);
      for (std::uint32_t i = 0; i < count; ++i) given[i] = i;
      std::vector<std::uint32_t> byText = given;
      std::sort(byText.begin(), byText.end(), [&](std::uint32_t a, std::uint32_t b) { return texts[a] < texts[b]; });
      std::vector<std::uint32_t> shuffled = given;
      std::shuffle(shuffled.begin(), shuffled.end(), random);
      std::optional<std::size_t> stepsAsGiven;
      for (std::vector<std::uint32_t> order :
           {given, byText, std::vector<std::uint32_t>(byText.rbegin(), byText.rend()), shuffled}) {
        std::size_t steps = 0;
        sortPositionsInByteOrder(order, views, steps);
        std::vector<std::string> sorted;
        for (const std::uint32_t i : order) sorted.push_back(texts[i]);
        ASSERT_EQ(sorted, expected);
        EXPECT_GE(steps, looks);
        EXPECT_LE(steps, 2 * looks);
        if (!stepsAsGiven) stepsAsGiven = steps;
        EXPECT_EQ(steps, *stepsAsGiven);
      }
    }
}

}  // namespace
}  // namespace orvale::api::detail
