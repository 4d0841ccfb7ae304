#pragma once

// The text of one page prepared for display with its mentions marked: mentions placed on the
// page, the page's layout breaks (folio-number lines, line breaks inside and at the end of a
// paragraph), the page cut into segments at every mention and layout boundary, offsets mapped
// back, and selections tidied. Positions count user-perceived characters (extended grapheme
// clusters); ranges are half-open. Pure functions.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "orvale/api/json_coding_fwd.hpp"

namespace orvale::api {

// Each segment names the mentions that cover it and keeps its own copy of its text and of every
// id it names, so mentions nested deeply on one page (a few thousand take well under a megabyte
// of reply), a few thousand mentions over a page of many short lines (each line break cutting
// them all again), one long id over such a page, or a page of a million one-character lines
// would take hundreds of times the bytes of the reply they came in. segments() throws
// OrvaleAPIError::decoding, and notes it in the refusal log, when its segments would hold more
// than kSegmentBytesPerPageByte times the page's bytes plus kSegmentBytesPerPage: the bytes the
// segments, their texts, their lists of ids and the copies of the ids take from the allocator,
// against the page's text and, for each placed mention, its id and kSegmentBytesPerPlacedMention
// for its two positions (as a reply spells them at the least). It counts what costs, so a page
// whose mentions are named in many pieces passes as long as what they hold stays within it. The
// limit is checked before any segment is built.
// A mention over the whole page (a letter, a section, a long quotation, the volume) is named
// again in every piece; with the service's ids (UUIDs) a dense page of an edition (four mentions
// a line, one nested in another, others over two or three lines, ten over the whole page) holds
// 0.7 MB at 60 lines, under half of what it may, and 2.4 MB at 200 lines, nine tenths of it; a
// window of 200 kB of 70-character lines with a mention on one word in ten, one over each
// paragraph and two over the whole window holds 4.6 MB, half of it.
inline constexpr std::size_t kSegmentBytesPerPageByte = 18;
inline constexpr std::size_t kSegmentBytesPerPlacedMention = 32;
inline constexpr std::size_t kSegmentBytesPerPage = 1024 * 1024;

// A mention placed on a page.
struct PlacedMention {
  std::string id{};
  std::int64_t start = 0;
  std::int64_t end = 0;
  bool operator==(const PlacedMention&) const = default;
};

enum class LayoutKind {
  soft,   // a line break inside a paragraph
  para,   // a line break that ends a paragraph
  folio,  // a line that holds only a folio number
};
std::string_view toRaw(LayoutKind kind);
template <>
std::optional<LayoutKind> fromRaw<LayoutKind>(std::string_view raw);

struct LayoutSpan {
  std::int64_t start = 0;
  std::int64_t end = 0;
  LayoutKind kind = LayoutKind::soft;
  bool operator==(const LayoutSpan&) const = default;
};

// The piece of a page between two consecutive boundaries.
struct TextSegment {
  std::int64_t start = 0;
  std::int64_t end = 0;
  std::string text{};
  // The mentions covering the whole piece, shortest first (equal lengths in placed order).
  std::vector<std::string> mentionIds{};
  // The kind of the first layout span covering the whole piece.
  std::optional<LayoutKind> layout{};
  bool operator==(const TextSegment&) const = default;
};

struct AnnotatedText {
  // A mention as the whole text places it; one without both ends is not placed.
  struct Mention {
    std::string id{};
    std::optional<std::int64_t> charStart{};
    std::optional<std::int64_t> charEnd{};
  };

  // The mentions on the page that starts at `offset` of the whole text and is `length` long,
  // cut to the page; mentions left empty are dropped. Input order is kept.
  static std::vector<PlacedMention> place(const std::vector<Mention>& mentions, std::int64_t offset,
                                          std::int64_t length);

  // The layout spans of a page text, in position order. Lines end at LF only: a CR LF pair is
  // one character and does not end a line.
  static std::vector<LayoutSpan> layout(std::string_view text);

  // The page cut at every boundary of the mentions and spans (clamped into the text), each
  // piece with the mentions and the layout that cover it; contiguous from 0 to the length.
  // Throws past the limit above on the bytes the segments would hold.
  static std::vector<TextSegment> segments(std::string_view text, const std::vector<PlacedMention>& placed,
                                           const std::vector<LayoutSpan>& spans);

  // The position of an offset inside a displayed segment, the offset clamped into it.
  static std::int64_t positionOf(std::int64_t segmentStart, std::int64_t offsetInNode, std::int64_t segmentLength);

  // The selection between `a` and `b` (either order) within the text, without white space at its
  // ends; none when nothing is left.
  static std::optional<std::pair<std::int64_t, std::int64_t>> tidy(std::string_view text, std::int64_t a,
                                                                   std::int64_t b);
};

}  // namespace orvale::api
