#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "orvale/api/quote_locate.hpp"

namespace orvale::api::detail {

// A byte offset or a unit's number in a text searched for quotes, which stays below 4 GiB: half
// the memory of a std::size_t for each character of a long text.
using TextOffset = std::uint32_t;

// The most bytes the needles sought together may hold, just under 4 GiB, since their automaton
// numbers a node for each byte in 32 bits (needles longer than the text are not sought); more
// are refused with OrvaleAPIError::sizeRefusal before any byte is read.
inline constexpr std::size_t kMaximumNeedleBytes = (std::size_t{1} << 32) - 3;

// The most steps findFirstAligned takes for each byte of its text and of its needles.
inline constexpr std::size_t kAlignedSearchStepsPerByte = kQuoteSearchStepsPerByte;

// Where a needle was found: the unit it starts at and the unit boundary it ends on.
struct UnitMatch {
  std::size_t first;
  std::size_t end;
  bool operator==(const UnitMatch&) const = default;
};

// For every needle, its first occurrence in `text` that starts and ends on unit boundaries
// (`starts`: where each unit begins, then text.size()); none for an empty or absent needle.
// Its steps, and with them its time, are at most kAlignedSearchStepsPerByte times the bytes of
// the text and of the needles, whatever they hold; a search that would take more is refused
// (OrvaleAPIError::sizeRefusal) rather than made. Needles of 8 bytes or more whose first 16
// bytes (8, for those shorter than 16) at most 15 others share are first looked up by those
// bytes in a hash table at each unit start and compared whole where found; those it cannot tell
// apart (a start many share, or one the text repeats where the rest differs) are left to an
// automaton, which follows only matches that start on a unit boundary. A needle that starts
// inside a unit (a line feed after a carriage return, a combining mark after its letter, a vowel
// sign after its consonant) is looked at only where it ends a longer match that starts on a
// boundary, and not even there when its first code point never follows the one before it at a
// unit boundary of the text. Each such look is paid for by a byte of the needle: past as many as
// it has, the needle is sought alone in a pass of its own, as many of them as the bound leaves
// room for, and the reply is refused when it leaves none (no text the service writes has them).
// The automaton holds a needle only up to where it differs from every other (at least 6 bytes),
// and compares its rest with the text where that much is found; one whose comparisons come to
// more than its length is sought again whole in a further pass. Memory is at most 100 bytes for
// each needle in a table and 8 for each other, about 24 bytes for each byte the automaton holds
// that is not a prefix they share, for as many of them as the text has bytes (those past that
// are sought in further passes, which read no more bytes of text than the needles hold), a bit
// for each byte of the text, 8 KiB for the pairs of bytes keys start with, and 16 bytes for each
// pair of code points that meet at a unit boundary of the text. `steps`, when given, has the
// work added to it: the places looked up, the bytes read and compared, the links followed and
// the needles looked at.
std::vector<std::optional<UnitMatch>> findFirstAligned(std::string_view text, std::span<const TextOffset> starts,
                                                       std::span<const std::string_view> needles,
                                                       std::size_t* steps = nullptr);

}  // namespace orvale::api::detail
