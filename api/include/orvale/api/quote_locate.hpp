#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvale::api {

// Finds where quotes lie in their text, though they may differ from it in case, typographic
// quotation marks and dashes, line breaks and runs of spaces, and cuts a text into segments
// marked with the mention covering each. Offsets count user-perceived characters (grapheme
// clusters); ranges are half-open. Pure functions; any thread. Text that is not well-formed
// UTF-8 is read with U+FFFD in place of each ill-formed sequence.
class QuoteLocate {
 public:
  QuoteLocate() = delete;

  struct Span {
    std::int64_t start = 0;
    std::int64_t end = 0;
    bool operator==(const Span&) const = default;
  };

  struct QuoteSegment {
    std::int64_t start = 0;
    std::int64_t end = 0;
    std::string text{};                      // the text's characters from start to end
    std::optional<std::string> mentionId{};  // none where no mention covers the segment
    bool operator==(const QuoteSegment&) const = default;
  };

  struct Mention {
    std::string id{};
    std::string quote{};
  };

  // The first occurrence of the quote: verbatim (canonically equivalent spellings count as
  // equal), else folded. None for an empty text or quote, or when the quote is not found.
  static std::optional<Span> locate(std::string_view text, std::string_view quote);

  // Segments covering the whole text in order, cut at every located mention's start and end;
  // each carries the shortest mention covering it (then the one starting first, then the one
  // earlier in the list). A mention whose quote occurs more than once marks its first occurrence.
  static std::vector<QuoteSegment> segments(std::string_view text, const std::vector<Mention>& mentions);
};

}  // namespace orvale::api
