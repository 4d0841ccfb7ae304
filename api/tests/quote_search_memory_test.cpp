// What a quote search holds at its peak, counted by the allocator. Texts of characters several
// bytes long, quoted with their spaces doubled, need both search forms (the folded one finds the
// quotes); each form is held only while its own search runs, not while the other is built or
// while the segments copy the text. Quotes whose composed form outgrows them threefold are
// sought without an automaton of all their composed bytes at once.

#include <gtest/gtest.h>

#include <random>
#include <set>
#include <string>
#include <vector>

#include "orvale/api/quote_locate.hpp"
#include "orvale/testing/allocation_count.hpp"

namespace orvale::api {
namespace {

TEST(QuoteSearchMemory, EachSearchFormIsFreedBeforeTheNextCopyOfTheText) {
  struct Case {
    std::string name;
    std::string words;        // repeated, each time with a number, up to a megabyte
    double peakPerGivenByte;  // a form held a search too long adds a byte or more
  };
  const std::vector<Case> cases = {
      // Composed, each syllable takes a third of the bytes: the exact form is a copy of the text.
      {"Hangul syllables spelt in jamo",
       "\xE1\x84\x80\xE1\x85\xA1\xE1\x86\xA8 \xE1\x84\x82\xE1\x85\xA5\xE1\x86\xAB "
       "\xE1\x84\x83\xE1\x85\xA9\xE1\x86\xAF ",
       4.9},
      // Composed already: the exact form is the text itself, the folded one a copy.
      {"CJK ideographs", "\xE6\x96\x87\xE6\x9B\xB8\xE5\x8D\xB7 \xE7\xAC\xAC\xE5\x8D\x81 \xE9\xA0\x81 ", 6.1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string text;
    for (int i = 0; text.size() < 1000000; ++i) text += c.words + std::to_string(i) + " ";
    std::vector<QuoteLocate::Mention> mentions;
    for (int m = 0; m < 100; ++m) {
      const std::string number = " " + std::to_string(m * 97) + " ";
      std::string quote = text.substr(text.find(number) + 1, number.size() + c.words.size() - 2);
      quote.insert(quote.find(' '), " ");
      mentions.push_back({"m" + std::to_string(m), quote});
    }
    std::size_t given = text.size();
    for (const auto& m : mentions) given += m.id.size() + m.quote.size();

    const std::size_t before = bytesInUse.load();
    peakBytes = before;
    const auto segments = QuoteLocate::segments(text, mentions);
    const std::size_t peak = peakBytes.load() - before;
    std::set<std::string> marked;
    for (const auto& s : segments)
      if (s.mentionId) marked.insert(*s.mentionId);
    ASSERT_EQ(marked.size(), mentions.size());  // the folded search found every quote
    EXPECT_LE(static_cast<double>(peak), c.peakPerGivenByte * static_cast<double>(given));
  }
}

// U+1D160 to U+1D164 are never composed: canonical composition spells each 4-byte character in
// 12 bytes, so the quotes sought take three times the bytes they were given.
TEST(QuoteSearchMemory, QuotesThatComposeToThreeTimesTheirBytesPeakWithinTwentyTimesTheReply) {
  std::string text;
  for (int i = 0; text.size() < 50000; ++i) text += "Item " + std::to_string(i) + " paid to the scribe. ";
  const std::vector<std::string> symbols = {"\U0001D160", "\U0001D161", "\U0001D162", "\U0001D163", "\U0001D164"};
  std::mt19937 random(17);
  std::vector<QuoteLocate::Mention> mentions;
  for (int m = 0; m < 1500; ++m) {
    std::string quote;
    for (int c = 0; c < 60; ++c) quote += symbols[random() % symbols.size()];
    mentions.push_back({"m" + std::to_string(m), std::move(quote)});
  }
  std::size_t given = text.size();
  for (const auto& m : mentions) given += m.id.size() + m.quote.size();

  const std::size_t before = bytesInUse.load();
  peakBytes = before;
  EXPECT_EQ(QuoteLocate::segments(text, mentions).size(), 1u);  // none is found
  EXPECT_LE(peakBytes.load() - before, 20 * given);
}

}  // namespace
}  // namespace orvale::api
