#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "../src/text_scan.hpp"
#include "orvale/base/utf8.hpp"
#include "orvale/base/utf8_blocks.hpp"

namespace orvale::api::detail {
namespace {

using base::isValidUTF8;
using base::detail::isValidUTF8ByteByByte;

// Bytes at every boundary of the UTF-8 tables: ASCII, continuations split where lead bytes
// narrow their range, the lead bytes of each length, and the bytes that never appear.
constexpr unsigned char kUTF8CheckBytes[] = {0x00, 0x41, 0x7F, 0x80, 0x8F, 0x90, 0x9F, 0xA0, 0xBF,
                                             0xC0, 0xC1, 0xC2, 0xDF, 0xE0, 0xE1, 0xEC, 0xED, 0xEE,
                                             0xEF, 0xF0, 0xF1, 0xF3, 0xF4, 0xF5, 0xF8, 0xFF};

// Every sequence of four of those bytes.
const std::vector<std::string>& utf8CheckSequences() {
  static const std::vector<std::string> sequences = [] {
    std::vector<std::string> out;
    for (unsigned char a : kUTF8CheckBytes)
      for (unsigned char b : kUTF8CheckBytes)
        for (unsigned char c : kUTF8CheckBytes)
          for (unsigned char d : kUTF8CheckBytes)
            out.push_back({static_cast<char>(a), static_cast<char>(b), static_cast<char>(c), static_cast<char>(d)});
    return out;
  }();
  return sequences;
}

std::string utf8CheckHex(std::string_view bytes) {
  std::string out;
  for (char byte : bytes) {
    char hex[4];
    std::snprintf(hex, sizeof hex, "%02X ", static_cast<unsigned char>(byte));
    out += hex;
  }
  return out;
}

// Every sequence of four of those bytes, placed so that it straddles a 32-byte block boundary
// at each of its own positions, sits at the very start, or is cut by the end of the text.
TEST(UTF8Check, AgreesWithTheByteByByteCheckOnEveryShortSequence) {
  const std::size_t offsets[] = {0, 29, 30, 31, 62};
  std::size_t checked = 0;
  for (const std::string& sequence : utf8CheckSequences()) {
    for (std::size_t before : offsets) {
      const std::string text = std::string(before, 'x') + sequence;
      for (const std::string& t : {text, text + std::string(40, 'y')}) {
        ASSERT_EQ(isValidUTF8(t), isValidUTF8ByteByByte(t)) << utf8CheckHex(sequence) << "after " << before << " bytes";
        ++checked;
      }
    }
  }
  EXPECT_GT(checked, 4'000'000u);
}

// Long well-formed texts of every sequence length, then each with one byte changed: the block
// check must carry a sequence across blocks and find a fault anywhere.
TEST(UTF8Check, AgreesWithTheByteByByteCheckOnLongTexts) {
  const std::string pieces[] = {"a",
                                "\n",
                                "\xC3\xA9",
                                "\xE2\x80\xA8",
                                "\xF0\x9F\x98\x80",
                                "\xED\x9F\xBF",
                                "\xF4\x8F\xBF\xBF",
                                std::string(40, 'z')};
  std::mt19937 random(5);
  for (int round = 0; round < 3000; ++round) {
    std::string text;
    for (int n = static_cast<int>(random() % 60); n > 0; --n) text += pieces[random() % std::size(pieces)];
    ASSERT_TRUE(isValidUTF8(text)) << round;
    if (text.empty()) continue;
    text[random() % text.size()] = static_cast<char>(kUTF8CheckBytes[random() % std::size(kUTF8CheckBytes)]);
    ASSERT_EQ(isValidUTF8(text), isValidUTF8ByteByByte(text)) << round;
  }
}

// The check made while scanning for line ends judges what the whole check judges: on every
// sequence of four of those bytes at each block boundary, after ASCII and after runs of
// two-byte characters (judged by bit masks) that end at each position of a block.
TEST(UTF8Check, TheScanForLineEndsJudgesAsTheWholeCheck) {
  bool wellFormed = false, nonASCII = false;
  if (scanLineFreeBlocks(std::string(64, 'a'), wellFormed, nonASCII) == 0)
    GTEST_SKIP() << "no wide scan on this processor";
  const std::string runs[] = {"", "\xC3\xA9", std::string(30, 'x') + "\xC3\xA9\xC3\xA9", "\xC3\xA9 \xC3\xA9 \xC3\xA9"};
  const std::size_t offsets[] = {0, 29, 61, 62, 63, 95};
  std::size_t checked = 0;
  for (const std::string& sequence : utf8CheckSequences()) {
    if (sequence.find_first_of("\r\n") != std::string::npos) continue;
    for (std::size_t k = 0; k < std::size(offsets); ++k) {
      std::string text = runs[(static_cast<unsigned char>(sequence[0]) + k) % std::size(runs)];
      text.resize(std::max(text.size(), offsets[k]), 'x');
      text += sequence;
      // Followed by ASCII to a whole number of blocks, so no sequence is left unfinished.
      text.append(64 - text.size() % 64 + 64, 'y');
      ASSERT_EQ(scanLineFreeBlocks(text, wellFormed, nonASCII), text.size());
      ASSERT_EQ(wellFormed, isValidUTF8ByteByByte(text)) << utf8CheckHex(sequence) << "at " << offsets[k];
      ASSERT_EQ(nonASCII, std::any_of(text.begin(), text.end(), [](char x) { return (x & 0x80) != 0; }));
      ++checked;
    }
  }
  EXPECT_GT(checked, 2'000'000u);
  // The scan stops at the block holding the first line end.
  EXPECT_EQ(scanLineFreeBlocks(std::string(130, 'a') + "\r" + std::string(100, 'b'), wellFormed, nonASCII), 128u);
  EXPECT_EQ(scanLineFreeBlocks(std::string(127, 'a') + "\n" + std::string(100, 'b'), wellFormed, nonASCII), 64u);
}

}  // namespace
}  // namespace orvale::api::detail
