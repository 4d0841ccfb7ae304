#pragma once

#include <cstddef>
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
// Each segment keeps its own copy of the id of the mention covering it, so one mention with a
// long id around a few thousand short ones would be copied into every piece between them (a
// 100,000-byte id around 4,000 short quotes: 400 MB from under half a megabyte). segments()
// throws OrvaleAPIError::decoding, and notes it in the refusal log, when its segments would hold
// more than kQuoteSegmentBytesPerGivenByte times the bytes given (the text, and for each
// mention its id, its quote and kQuoteSegmentBytesPerMention) plus kQuoteSegmentBytesPerText:
// the bytes the segments, their texts and the copies of the ids take from the allocator, counted
// before any is built. A real text with hundreds of mentions and the service's ids holds a small
// part of it.
// Both functions throw OrvaleAPIError::decoding with isSizeRefusal() true, and note it in the
// refusal log, for a text of more than kQuoteSearchTextBytes, before reading any of it (its
// search forms count in 32 bits), for quotes that, composed, hold 4 GiB in all (less three
// bytes) or more, before the text is searched (the search numbers their bytes in 32 bits), and
// for a search that would take more than kQuoteSearchStepsPerByte steps for each byte of the
// text and the quotes in one of their forms: quotes that start inside the text's characters
// (after a letter's first half, a flag's first indicator) at many places each, which no text
// the service writes holds. Any other search takes steps, and time, in proportion to those bytes.
inline constexpr std::size_t kQuoteSegmentBytesPerGivenByte = 16;
inline constexpr std::size_t kQuoteSegmentBytesPerMention = 32;
inline constexpr std::size_t kQuoteSegmentBytesPerText = 1024 * 1024;
inline constexpr std::size_t kQuoteSearchTextBytes = std::size_t{1} << 30;
inline constexpr std::size_t kQuoteSearchStepsPerByte = 48;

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
  // Throws past the limits above.
  static std::vector<QuoteSegment> segments(std::string_view text, const std::vector<Mention>& mentions);
};

}  // namespace orvale::api
