#include "orvale/base/random.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <set>

namespace orvale::base {
namespace {

TEST(RandomBytes, FillsWhatIsAskedWithFreshBytes) {
  EXPECT_TRUE(randomBytes(0).empty());
  std::set<std::vector<std::uint8_t>> draws;
  for (int i = 0; i < 100; ++i) draws.insert(randomBytes(16));
  EXPECT_EQ(draws.size(), 100u);

  // Every byte of a large buffer is written: the zero bytes left are about 1 in 256.
  std::vector<std::uint8_t> large(1 << 16, 0);
  fillRandomBytes(large);
  const auto zeros = std::count(large.begin(), large.end(), 0);
  EXPECT_LT(zeros, 600) << "a part of the buffer was left unfilled";
}

}  // namespace
}  // namespace orvale::base
