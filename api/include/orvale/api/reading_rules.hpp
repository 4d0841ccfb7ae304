#pragma once

// The fixed rules of reading that need no service: window sizes and starts, the printed page
// range, the note on where a document's text came from, and a copied passage with its citation.
// Pure functions, safe from any thread.

#include <cstdint>
#include <string>
#include <string_view>

#include "orvale/api/reading_documents.hpp"

namespace orvale::api {

struct ReadingRules {
  ReadingRules() = delete;

  // The standard size of a reading window.
  static constexpr std::int64_t window = 200;
  // The largest window, the largest "limit" a reading document asks for, and the selection cap.
  static constexpr std::int64_t windowMax = 500;

  // The start of the window of `size` that holds `position` (a negative position counts as 0):
  // the position divided by the size (truncated) times the size, for a negative size too. A size
  // of 0 gives the position raised to 0.
  static std::int64_t windowStart(std::int64_t position, std::int64_t size);

  // "p. 12", "pp. 12–15", "xii–xv", "xii"; empty when the first label is blank. Labels are
  // trimmed of spaces and tabs, never of line breaks; only ASCII digits make a page number.
  // Labels that are both UTF-8 are equal when their NFC forms are; others only byte for byte.
  static std::string pageSpan(std::string_view first, std::string_view last);

  // "Read from letter.pdf · text recognised from the scan, so expect misreadings · …".
  static std::string fileNote(const ReadingSource& source);

  // The trimmed passage, a blank line, "— " and the non-empty citation texts joined by ", ",
  // then a line break and the URL (even when empty).
  static std::string citedCopy(std::string_view passage, std::string_view creators, std::string_view title,
                               std::string_view date, std::string_view pages, std::string_view url);
};

}  // namespace orvale::api
