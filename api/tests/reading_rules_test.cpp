// The reading rules: window starts, page ranges, source notes and cited copies.

#include <gtest/gtest.h>

#include <limits>

#include "orvale/api/reading.hpp"

namespace orvale::api {
namespace {

// Checks the pure helpers in ReadingRules against tables of inputs and expected outputs.
// windowStart finds the start of the window that holds a position. pageSpan formats a first and
// last page label. fileNote describes where the text was read from, and citedCopy lays a passage
// out above its citation. The cases cover the 64-bit limits for windows and Unicode spacing,
// canonically equal labels and bytes that are not UTF-8 for pages. The window constants are tied
// to the selection cap, so both limits stay at 500.
TEST(ReadingRulesWindows, StartsOfWindows) {
  constexpr auto kMax = std::numeric_limits<std::int64_t>::max();
  constexpr auto kMin = std::numeric_limits<std::int64_t>::min();
  // The start is the position rounded down to a multiple of the size; negative positions give 0. A
  // size of 0 keeps the position (clamped to 0). A negative size uses truncating division: 450 /
  // -200 = -2, and -2 * -200 = 400. With kMin as the size, every position gives 0.
  const std::vector<std::tuple<std::int64_t, std::int64_t, std::int64_t>> cases = {
      {0, 200, 0},
      {199, 200, 0},
      {200, 200, 200},
      {450, 200, 400},
      {-5, 200, 0},
      {kMin, 200, 0},
      {kMax, 200, kMax / 200 * 200},
      {7, 1, 7},
      {450, 0, 450},
      {-5, 0, 0},
      {450, -200, 400},  // the same truncating division as for 200
      {199, -200, 0},
      {-5, -200, 0},
      {kMax, -1, kMax},
      {kMax, kMin, 0},
      {7, kMin, 0},
  };
  for (const auto& [position, size, start] : cases)
    EXPECT_EQ(ReadingRules::windowStart(position, size), start) << position << " / " << size;
  EXPECT_EQ(ReadingRules::window, 200);
  EXPECT_EQ(ReadingRules::windowMax, 500);
  EXPECT_EQ(static_cast<std::size_t>(ReadingRules::windowMax), ReadingAddress::selectionCap);
}

TEST(ReadingRulesPages, PageSpans) {
  const std::string enDash = "\u2013";
  // Labels are trimmed of spaces, tabs, no-break and ideographic spaces, but not of a line break.
  // "p." or "pp." is added only when both labels are ASCII digits. Labels are compared as text, so
  // "0" and "0012" form a range. Equal or canonically equal labels give one page, and an empty
  // first label gives "".
  const std::vector<std::tuple<std::string, std::string, std::string>> cases = {
      {"12", "", "p. 12"},
      {"12", "12", "p. 12"},
      {"12", "15", "pp. 12" + enDash + "15"},
      {" 12", "15\t", "pp. 12" + enDash + "15"},
      {"xii", "xv", "xii" + enDash + "xv"},
      {"xii", "", "xii"},
      {"12", "15a", "12" + enDash + "15a"},
      {"12a", "12a", "12a"},
      {"", "15", ""},
      {"   ", "  ", ""},
      {"\u0661\u0662", "", "\u0661\u0662"},                            // Arabic-Indic digits are no number
      {"\u00A012\u3000", "\u300015\u00A0", "pp. 12" + enDash + "15"},  // no-break and ideographic spaces
      {"12\n", "", "12\n"},                                            // a line break is kept
      {"e\u0301", "\u00E9", "e\u0301"},                                // canonically equal labels: one page
      {"0", "0012", "pp. 0" + enDash + "0012"},
      // Bytes that are not UTF-8 are compared as bytes, never as the replacement they would read as.
      {"\xFF", "\xFE", "\xFF" + enDash + "\xFE"},
      {"\xFF", "\xEF\xBF\xBD", "\xFF" + enDash + "\xEF\xBF\xBD"},
      {"\xFF", "\xFF", "\xFF"},
  };
  for (const auto& [first, last, span] : cases)
    EXPECT_EQ(ReadingRules::pageSpan(first, last), span) << first << "|" << last;
}

TEST(ReadingRulesNotes, FileNotesAndCitedCopies) {
  const std::string dot = " \u00B7 ";
  auto source = [](std::optional<std::string> filename, std::optional<bool> ocr, std::optional<bool> partial) {
    ReadingSource s{"attachment"};
    s.filename = std::move(filename);
    s.ocr = ocr;
    s.partial = partial;
    return s;
  };
  // A missing or empty filename reads as "its file". Each clause is joined with a spaced middle
  // dot, and a false or absent flag adds nothing.
  const std::vector<std::pair<ReadingSource, std::string>> notes = {
      {source("letter.pdf", true, true), "Read from letter.pdf" + dot +
                                             "text recognised from the scan, so expect misreadings" + dot +
                                             "only part of the file could be read"},
      {source("", false, std::nullopt), "Read from its file"},
      {source(std::nullopt, std::nullopt, std::nullopt), "Read from its file"},
      {source(std::nullopt, std::nullopt, true), "Read from its file" + dot + "only part of the file could be read"},
  };
  for (const auto& [source, note] : notes) EXPECT_EQ(ReadingRules::fileNote(source), note);

  const std::string emDash = "\u2014";
  // The passage is trimmed, including a line separator, and followed by a blank line, an em dash
  // and the non-empty citation parts joined by ", ". The URL follows on its own line; without a
  // URL the copy still ends in a newline.
  EXPECT_EQ(ReadingRules::citedCopy(" passage ", "Smith", "", "1850", "p. 3", ""),
            "passage\n\n" + emDash + " Smith, 1850, p. 3\n");
  EXPECT_EQ(ReadingRules::citedCopy("\n\tpassage\u2028", "", "", "", "", "https://x.test/a"),
            "passage\n\n" + emDash + " \nhttps://x.test/a");
  // The author " " is not trimmed, so it counts as a part: "— " + " " + ", T" gives "—  , T".
  EXPECT_EQ(ReadingRules::citedCopy("p", " ", "T", "", "", "u"), "p\n\n" + emDash + "  , T\nu")
      << "citation texts are tested untrimmed";
}

}  // namespace
}  // namespace orvale::api
