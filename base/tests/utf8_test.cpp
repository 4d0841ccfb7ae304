#include "orvale/base/utf8.hpp"

#include <gtest/gtest.h>

#include "orvale/base/utf8_blocks.hpp"

#include <string>
#include <vector>

namespace orvale::base {
namespace {

constexpr const char* kReplacement = "\xEF\xBF\xBD";

struct Case {
  const char* name;
  std::string_view bytes;  // a view, so that the empty one without storage is a case too
  bool valid;
  // What the lossy decoding makes of it: one U+FFFD per maximal ill-formed subpart.
  std::string lossy;
};

std::string repl(int count) {
  std::string out;
  for (int i = 0; i < count; ++i) out += kReplacement;
  return out;
}

const std::vector<Case>& cases() {
  // A two-byte lead ending one 64-byte step of the vector check, a whole step of ASCII, then a
  // lone continuation: only what the ASCII step carries over from the lead shows the error.
  static const std::string leadCutByASCIIStep = std::string(63, 'a') + "\xC3" + std::string(64, 'a') + "\x80";
  static const std::vector<Case> table = {
      {"empty view without storage", std::string_view(), true, ""},
      {"empty", "", true, ""},
      {"ascii", "plain text\n", true, "plain text\n"},
      {"two bytes", "\xC3\xA9", true, "\xC3\xA9"},
      {"three bytes", "\xE2\x82\xAC", true, "\xE2\x82\xAC"},
      {"four bytes", "\xF0\x9F\x98\x80", true, "\xF0\x9F\x98\x80"},
      {"lowest two-byte", "\xC2\x80", true, "\xC2\x80"},
      {"last before surrogates", "\xED\x9F\xBF", true, "\xED\x9F\xBF"},
      {"first after surrogates", "\xEE\x80\x80", true, "\xEE\x80\x80"},
      {"U+FFFF", "\xEF\xBF\xBF", true, "\xEF\xBF\xBF"},
      {"U+10FFFF", "\xF4\x8F\xBF\xBF", true, "\xF4\x8F\xBF\xBF"},
      {"NUL", std::string_view("a\0b", 3), true, std::string("a\0b", 3)},
      // Overlong forms.
      {"overlong NUL", "\xC0\x80", false, repl(2)},
      {"overlong slash", "\xC1\xAF", false, repl(2)},
      {"overlong three-byte", "\xE0\x80\xAF", false, repl(3)},
      {"overlong U+07FF", "\xE0\x9F\xBF", false, repl(3)},
      {"overlong four-byte", "\xF0\x80\x80\xAF", false, repl(4)},
      {"overlong U+FFFF", "\xF0\x8F\xBF\xBF", false, repl(4)},
      // UTF-16 surrogates.
      {"high surrogate", "\xED\xA0\x80", false, repl(3)},
      {"low surrogate", "\xED\xBF\xBF", false, repl(3)},
      {"surrogate pair", "\xED\xA0\xBD\xED\xB8\x80", false, repl(6)},
      // Beyond U+10FFFF, and bytes that never occur.
      {"U+110000", "\xF4\x90\x80\x80", false, repl(4)},
      {"F5 lead", "\xF5\x80\x80\x80", false, repl(4)},
      {"FF", "\xFF", false, repl(1)},
      {"FE FF", "\xFE\xFF", false, repl(2)},
      {"lone continuation", "a\x80z", false, "a" + repl(1) + "z"},
      // Cut short: at the end, and by a byte that cannot continue.
      {"truncated two-byte", "\xC3", false, repl(1)},
      {"truncated three-byte", "\xE2\x82", false, repl(1)},
      {"truncated four-byte", "\xF0\x9F\x98", false, repl(1)},
      {"three-byte cut by ascii", "\xE2\x82z", false, repl(1) + "z"},
      {"four-byte cut by a lead", "\xF0\x9F\xC3\xA9", false, repl(1) + "\xC3\xA9"},
      {"valid then truncated", "\xC3\xA9\xE2", false, "\xC3\xA9" + repl(1)},
      {"lead cut by a step of ASCII", leadCutByASCIIStep, false,
       std::string(63, 'a') + repl(1) + std::string(64, 'a') + repl(1)},
  };
  return table;
}

TEST(UTF8, ValidationTable) {
  for (const auto& c : cases()) {
    EXPECT_EQ(isValidUTF8(c.bytes), c.valid) << c.name;
    EXPECT_EQ(decodeUTF8Lossy(c.bytes), c.lossy) << c.name;
    EXPECT_TRUE(isValidUTF8(decodeUTF8Lossy(c.bytes))) << c.name;
  }
}

// ASCII runs are skipped many bytes at a time: the same verdicts must hold wherever a case sits
// relative to those blocks, and with ASCII after it.
TEST(UTF8, VerdictsHoldAtEveryOffsetOfTheFastASCIIScan) {
  for (const auto& c : cases()) {
    for (std::size_t prefix : {1u, 7u, 8u, 15u, 16u, 17u, 31u, 32u, 33u, 63u}) {
      for (std::size_t suffix : {0u, 1u, 20u}) {
        const std::string text = std::string(prefix, 'a').append(c.bytes) + std::string(suffix, 'z');
        EXPECT_EQ(isValidUTF8(text), c.valid) << c.name << " after " << prefix << " before " << suffix;
        EXPECT_EQ(decodeUTF8Lossy(text), std::string(prefix, 'a') + c.lossy + std::string(suffix, 'z')) << c.name;
      }
    }
  }
}

// The vector check carries what a sequence still needs from one 32-byte half to the next and
// from one 64-byte step to the next, and skips steps of ASCII after ASCII. Each case sits at
// every offset around those boundaries, after text of each sequence length (so no step is
// skipped) and after ASCII, with nothing, ASCII or more text of that length after it.
TEST(UTF8, VerdictsHoldAcrossTheVectorBlocks) {
  const std::string fillers[] = {"a", "\xC3\xA9", "\xE2\x82\xAC", "\xF0\x9F\x98\x80"};
  std::vector<std::size_t> offsets;
  for (std::size_t k = 0; k <= 70; ++k) offsets.push_back(k);
  for (std::size_t k : {94u, 95u, 96u, 97u, 98u, 126u, 127u, 128u, 129u, 130u}) offsets.push_back(k);
  for (const auto& c : cases()) {
    for (const std::string& filler : fillers) {
      for (std::size_t offset : offsets) {
        std::string before;
        while (before.size() + filler.size() <= offset) before += filler;
        before.append(offset - before.size(), 'a');
        for (const std::string& after : {std::string(), std::string(40, 'z'), filler + filler + filler}) {
          const std::string text = std::string(before).append(c.bytes) + after;
          ASSERT_EQ(isValidUTF8(text), c.valid)
              << c.name << " at " << offset << " after " << filler.size() << "-byte text";
          ASSERT_EQ(detail::isValidUTF8ByteByByte(text), c.valid) << c.name << " at " << offset;
        }
      }
    }
  }
}

}  // namespace
}  // namespace orvale::base
