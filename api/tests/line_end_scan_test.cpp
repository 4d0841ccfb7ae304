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

// Once a line has shown a byte above 0x7F, the vector scanners skip ahead in steps of many
// bytes: a line end at each place around those steps, and a text ending anywhere after it,
// must still give the plain loop's ends and marks.
TEST(LineEndScan, LongLinesWithHighBytesAgree) {
  const auto scanners = lineEndScanners();
  const std::size_t highs[] = {0, 5, 63, 64, 200};
  const std::size_t tails[] = {0, 1, 63, 64, 130};
  for (std::size_t high : highs)
    for (std::size_t end = high + 60; end < high + 400; ++end)
      for (std::size_t tail : tails)
        for (char terminator : {'\n', '\r'}) {
          std::string bytes(end + 1 + tail, 'x');
          bytes[high] = '\xC3';
          bytes[end] = terminator;
          if (tail > 2) bytes[end + 2] = '\xA9';
          std::vector<std::size_t> expected;
          const bool expectedRest = scanners.front()(bytes, expected);
          for (std::size_t i = 1; i < scanners.size(); ++i) {
            std::vector<std::size_t> ends;
            const bool rest = scanners[i](bytes, ends);
            ASSERT_EQ(ends, expected) << "scanner " << i << ", high byte at " << high << ", end at " << end;
            ASSERT_EQ(rest, expectedRest) << "scanner " << i << ", high byte at " << high << ", end at " << end;
          }
        }
}

}  // namespace
}  // namespace orvale::api::detail
