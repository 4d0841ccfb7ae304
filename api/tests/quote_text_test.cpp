// What a text prepared for quote search holds: each search form is freed once its search is
// done, and while it is held it takes a few bytes for each byte of the text, whatever the text,
// so that a whole search stays within a small multiple of the reply.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../src/quote_text.hpp"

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

}  // namespace
}  // namespace orvale::api::detail
