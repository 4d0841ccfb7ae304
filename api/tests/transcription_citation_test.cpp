// Citations of copied transcription text: page and folio labels read, grouped into ranges, and
// the reference line.

#include <gtest/gtest.h>

#include <limits>

#include "orvale/api/transcription_citation.hpp"

namespace orvale::api {
namespace {

// Checks how copied transcription text is cited. formatLocators reads each locator's label as a
// folio, a page or raw text, groups consecutive values into ranges and joins the groups.
// copyWithReference adds the reference line, and pageLabel picks the label for one page.
// citeLocator takes label, form, canvas and system, while PageLocator's fields run label, canvas,
// form and system, so the cases can leave the rarer values out.
PageLocator citeLocator(std::string label, std::optional<std::string> form = std::nullopt,
                        std::optional<std::int64_t> canvas = std::nullopt,
                        std::optional<std::string> system = std::nullopt) {
  return {std::move(label), canvas, std::move(form), std::move(system)};
}

// One table row: a name for the trace, the locators in order and the citation expected.
struct CitationCase {
  std::string name;
  std::vector<PageLocator> locators;
  std::string expected;
};

TEST(TranscriptionCitation, LabelsAreReadAndGrouped) {
  // A folio's value is twice its number, plus one for verso. So 12r is 24, 12v is 25 and 13r is
  // 26, and all three run together, while 1r (2) and 2r (4) skip 3 and stay a list. The form
  // "leaf" reads as a folio, "signature" is written raw, and other forms are cited as pages.
  // Labels are trimmed for reading, but a raw label is written exactly as given.
  const std::vector<CitationCase> cases = {
      // One label each: what it reads as shows in the prefix and the token.
      {"f. 12r is a folio", {citeLocator("f. 12r")}, "f. 12r"},
      {"fol.12v is a folio", {citeLocator("fol.12v")}, "f. 12v"},
      {"12 is a page", {citeLocator("12")}, "p. 12"},
      {"a side makes a folio", {citeLocator("12v")}, "f. 12v"},
      {"pp. 7 is a page", {citeLocator("pp. 7")}, "p. 7"},
      {"p.7r is a folio: the side decides", {citeLocator("p.7r")}, "f. 7r"},
      {"a prefix in capitals", {citeLocator(" FOLIO 3R ")}, "f. 3R"},
      {"a no-break space after the prefix", {citeLocator("f.\u00A012r")}, "f. 12r"},
      {"Arabic-Indic digits match but are no number", {citeLocator("\u0661\u0662")}, "\u0661\u0662"},
      {"leaf is a folio", {citeLocator("3", "leaf")}, "f. 3"},
      {"another form is carried through", {citeLocator("3", "column"), citeLocator("4", "column")}, "pp. 3\u20134"},
      {"a signature is written raw", {citeLocator("3", "signature")}, "3"},
      {"iiii is no numeral", {citeLocator("iiii")}, "iiii"},
      {"ivx is no numeral", {citeLocator("ivx")}, "ivx"},
      {"xiv as a folio is xi verso (23), then xii recto (24)",
       {citeLocator("xiv", "folio"), citeLocator("xiir", "folio")},
       "fos xiv\u2013xiir"},
      {"12r is 24 and 12v 25", {citeLocator("f. 12r"), citeLocator("fol.12v"), citeLocator("13r")}, "fos 12r\u201313r"},
      {"xiv without a form is page 14", {citeLocator("xiv"), citeLocator("xv")}, "pp. xiv\u2013xv"},
      {"roman numerals of different case split runs", {citeLocator("XIV"), citeLocator("xv")}, "p. XIV, p. xv"},
      // Runs and ranges.
      {"recto and verso count on",
       {citeLocator("1r"), citeLocator("1v"), citeLocator("2r"), citeLocator("5")},
       "fos 1r\u20132r, p. 5"},
      {"recto to recto is no range", {citeLocator("1r"), citeLocator("2r")}, "fos 1r, 2r"},
      {"consecutive pages", {citeLocator("5"), citeLocator("6"), citeLocator("7")}, "pp. 5\u20137"},
      {"a duplicate key counts once", {citeLocator("3"), citeLocator("3")}, "p. 3"},
      {"a duplicate replaces the earlier in its place",
       {citeLocator("3", std::nullopt, 1), citeLocator("4", std::nullopt, 2), citeLocator("3", std::nullopt, 3)},
       "pp. 3, 4"},
      {"a canvas jump splits the range",
       {citeLocator("4", std::nullopt, 4), citeLocator("5", std::nullopt, 9)},
       "pp. 4, 5"},
      {"without one canvas the values decide", {citeLocator("4", std::nullopt, 4), citeLocator("5")}, "pp. 4\u20135"},
      {"a system change splits runs",
       {citeLocator("1", std::nullopt, std::nullopt, "a"), citeLocator("2", std::nullopt, std::nullopt, "a"),
        citeLocator("3", std::nullopt, std::nullopt, "b")},
       "pp. 1\u20132, p. 3"},
      {"a raw label between runs",
       {citeLocator("1"), citeLocator("2"), citeLocator(" A2 "), citeLocator("3")},
       "pp. 1\u20132,  A2 , p. 3"},
      {"the order is kept, nothing sorted", {citeLocator("7"), citeLocator("6")}, "pp. 7, 6"},
      {"nothing", {}, ""},
      // Numbers at the integer limits.
      {"a 19-digit sided label is written raw", {citeLocator("4611686018427387904v")}, "4611686018427387904v"},
      {"the largest sided value fits", {citeLocator("4611686018427387903v")}, "f. 4611686018427387903v"},
      {"a number past the integer range is written raw", {citeLocator("9223372036854775808")}, "9223372036854775808"},
      {"the largest page and no next one",
       {citeLocator("9223372036854775807"), citeLocator("9223372036854775806")},
       "pp. 9223372036854775807, 9223372036854775806"},
      {"canvases at the limit do not run on",
       {citeLocator("1", std::nullopt, std::numeric_limits<std::int64_t>::max()),
        citeLocator("2", std::nullopt, std::numeric_limits<std::int64_t>::min())},
       "pp. 1, 2"},
  };
  // A run needs consecutive values, the same system and, when both locators have canvases,
  // consecutive canvases. A repeated label keeps the earlier place but takes the later canvas: 3
  // (canvas 3) then 4 (canvas 2) is no run. 4611686018427387903v gives 2^63−1, and one more would
  // pass the integer range, so that label is written raw. A canvas at the maximum followed by one
  // at the minimum does not count as consecutive.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(TranscriptionCitation::formatLocators(c.locators), c.expected);
  }
}

TEST(TranscriptionCitation, CopiesCarryTheReference) {
  // The text is trimmed, then followed by a blank line, an em dash and the reference. With no
  // metadata the reference falls back to "Manuscript" and still ends in a newline.
  EXPECT_EQ(TranscriptionCitation::copyWithReference("  text \n", {}, {}), "text\n\n\u2014 Manuscript, \n");
  // The same name given as title and repository appears once. The url goes on a line of its own.
  EXPECT_EQ(TranscriptionCitation::copyWithReference(
                "x", {citeLocator("1r"), citeLocator("1v")},
                {.title = "BAV", .repository = "BAV", .shelfmark = "Vat. lat. 1", .url = "https://m.example/1"}),
            "x\n\n\u2014 BAV, Vat. lat. 1, fos 1r\u20131v\nhttps://m.example/1");
}

TEST(TranscriptionCitation, PageLabels) {
  TranscriptionPage page;
  page.label = " 3r ";
  TranscriptionPage blank;
  blank.label = " \n";
  // A non-blank override, trimmed, wins over the page's own label. A blank override falls back to
  // that label.
  EXPECT_EQ(TranscriptionCitation::pageLabel(&page, 0, " \t"), "3r");
  EXPECT_EQ(TranscriptionCitation::pageLabel(&page, 0, " 4v"), "4v");
  // A blank or missing page gives "Image" followed by the index plus one.
  EXPECT_EQ(TranscriptionCitation::pageLabel(&blank, 0, std::nullopt), "Image 1");
  EXPECT_EQ(TranscriptionCitation::pageLabel(nullptr, 0, std::nullopt), "Image 1");
  // Index max gives 9223372036854775808, one past the int64 range, so the number is formed without
  // overflow.
  EXPECT_EQ(TranscriptionCitation::pageLabel(nullptr, std::numeric_limits<std::int64_t>::max(), std::nullopt),
            "Image 9223372036854775808");
}

}  // namespace
}  // namespace orvale::api
