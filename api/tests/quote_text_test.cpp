// What a text prepared for quote search holds: each search form is freed once its search is
// done, and while it is held it takes a few bytes for each byte of the text, whatever the text,
// so that a whole search stays within a small multiple of the reply. Folding maps the case of
// each distinct character of several bytes and composes it once, and gives the same bytes as
// folding each character alone.

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "../src/quote_text.hpp"
#include "orvale/api/unicode.hpp"

namespace orvale::api::detail {
namespace {

std::string repeated(std::string_view piece, std::size_t bytes) {
  std::string text;
  while (text.size() < bytes) text += piece;
  return text;
}

TEST(QuoteText, FormsHoldAFewBytesPerByteOfTextAndAreFreedWhenDropped) {
  struct Case {
    std::string name;
    std::string text;
  };
  const std::vector<Case> cases = {
      {"ASCII prose", repeated("Item paid to the scribe for a quire of vellum, 4 d. ", 200000)},
      {"ASCII prose with one decomposed accent",
       repeated("Item paid to the scribe for a quire of vellum, 4 d. ", 200000) + "cafe\xCC\x81"},
      {"runs of white space", repeated("a \t\r\n  b   ", 200000)},
      {"replacement characters", repeated("\xEF\xBF\xBD", 200000)},
      {"decomposed accents", repeated("Cafe\xCC\x81 E\xCC\x81VE\xCC\x82QUE ", 200000)},
      {"CJK", repeated("\xE6\x96\x87\xE6\x9B\xB8\xE3\x80\x80", 200000)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    QuoteText text(c.text);
    const std::size_t prepared = text.heldBytes();
    // A search builds one form, drops it, then builds the other. ASCII is the worst case: a
    // boundary and a unit for every byte.
    text.exact();
    EXPECT_LE(text.heldBytes(), 10 * c.text.size()) << "exact";
    text.dropForms();
    EXPECT_EQ(text.heldBytes(), prepared) << "exact";
    text.folded();
    EXPECT_LE(text.heldBytes(), 10 * c.text.size()) << "folded";
    text.dropForms();
    EXPECT_EQ(text.heldBytes(), prepared) << "folded";
  }
}

// Texts, and quotes that start inside a character, that spell a few characters of several bytes
// many times: each is folded once, however often it comes.
TEST(QuoteText, EachDistinctCharacterIsFoldedOnce) {
  struct Case {
    std::string name;
    std::string text;
    std::size_t distinct;  // characters of several bytes, white space aside
  };
  const std::vector<Case> cases = {
      {"accented x", repeated("x\u0301", 300000), 1},
      {"an accent, then accented x", "\u0301" + repeated("x\u0301", 300000), 2},
      {"decomposed accents", repeated("Cafe\u0301 E\u0301VE\u0302QUE ", 300000), 3},
      {"Greek with both sigmas", repeated("\u039B\u03CC\u03B3\u03BF\u03C2 \u03A3\u03BF\u03C6\u03AF\u03B1 ", 300000), 9},
      {"CJK and ideographic spaces", repeated("\u6587\u66F8\u5377\u3000", 300000), 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    QuoteText text(c.text);
    std::size_t steps = 0;
    text.folded(&steps);
    EXPECT_EQ(steps, c.distinct) << "text";
    steps = 0;
    foldedQuote(c.text, &steps);
    EXPECT_EQ(steps, c.distinct) << "quote";
  }
}

// Random texts of more distinct characters than folding keeps, some too long to be kept by their
// bytes or folding to more bytes than it keeps: the folded form is each character folded alone.
TEST(QuoteText, FoldingATextFoldsEachCharacterAsAlone) {
  std::vector<std::string> pieces = {
      "\u0130",                      // lower case gains a combining dot
      "\u03A3",                      // lower-cased by the full mapping, not code point by code point
      "\u201C",                      // made plain
      "\u00C9",                      // precomposed
      "\U0001F469",                  // four bytes
      "a\u0301\u0301\u0301",         // seven bytes
      "a\u0301\u0301\u0301\u0301",   // nine bytes
      "\U0001D160\u0F73",            // seven bytes that fold to eighteen
      "\U0001F469\u200D\U0001F467",  // eleven bytes
      "\U0001F1EB\U0001F1F7",        // a flag, eight bytes
  };
  for (const char base : std::string("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"))
    for (const char* mark : {"\u0301", "\u0300", "\u0302", "\u0308", "\u0323\u0301"})
      pieces.push_back(base + std::string(mark));
  for (char32_t letter = 0x391; letter <= 0x3C9; ++letter) {
    std::string piece;
    unicode::appendCodePoint(piece, letter);
    pieces.push_back(piece);
  }
  std::mt19937 random(20261216);
  for (int round = 0; round < 20; ++round) {
    std::string text;
    for (int i = 0; i < 2000; ++i) text += pieces[random() % pieces.size()];
    SCOPED_TRACE("round " + std::to_string(round));
    std::string alone;
    std::vector<TextOffset> starts;
    const std::vector<std::size_t> boundaries = unicode::graphemeBoundaries(text);
    for (std::size_t i = 0; i + 1 < boundaries.size(); ++i) {
      starts.push_back(static_cast<TextOffset>(alone.size()));
      alone += foldedQuote(text.substr(boundaries[i], boundaries[i + 1] - boundaries[i]));
    }
    starts.push_back(static_cast<TextOffset>(alone.size()));
    QuoteText prepared(text);
    const SearchForm& folded = prepared.folded();
    ASSERT_EQ(folded.text, alone);
    ASSERT_EQ(std::vector<TextOffset>(folded.starts.begin(), folded.starts.end()), starts);
  }
}

}  // namespace
}  // namespace orvale::api::detail
