#include <gtest/gtest.h>

#include <random>

#include "../src/text_scan.hpp"

namespace orvale::api::detail {
namespace {

// The vector scanners are chosen by processor; each one this machine runs must give what the
// plain byte loop gives, line ends and their non-ASCII marks alike.
TEST(LineEndScan, EveryImplementationAgrees) {
  const auto scanners = lineEndScanners();
  ASSERT_GE(scanners.size(), 1u);
  std::mt19937 random(42);
  const char alphabet[] = {'a', 'b', ' ', '\n', '\r', '\xC3', '\xA9', '\xFF', '\x7F', '\x80'};
  for (int round = 0; round < 300; ++round) {
    std::string bytes;
    for (int k = 0, n = static_cast<int>(random() % 300); k < n; ++k) {
      // Long ASCII runs, so whole blocks without line ends or high bytes occur too.
      bytes += random() % 4 == 0 ? alphabet[random() % std::size(alphabet)] : 'x';
    }
    std::vector<std::size_t> expected;
    bool expectedRest = scanners.front()(bytes, expected);
    for (std::size_t i = 1; i < scanners.size(); ++i) {
      std::vector<std::size_t> ends;
      bool rest = scanners[i](bytes, ends);
      ASSERT_EQ(ends, expected) << "scanner " << i << ", round " << round;
      ASSERT_EQ(rest, expectedRest) << "scanner " << i << ", round " << round;
    }
  }
}

}  // namespace
}  // namespace orvale::api::detail
