#pragma once

// Byte scans for the event-stream splitter, written for throughput: a stream may carry many
// megabytes of events, and these run over every byte.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace orvale::api::detail {

// Appends the offset of every CR and LF in `bytes` to `ends`, in order; an offset carries
// kLineHasNonASCII when the line it ends holds a byte of 0x80 or above (text that is plain
// ASCII needs no UTF-8 check). Returns whether the bytes after the last line end hold one.
using LineEndScanner = bool (*)(std::string_view bytes, std::vector<std::size_t>& ends);
inline constexpr std::size_t kLineHasNonASCII = std::size_t{1} << (sizeof(std::size_t) * 8 - 1);

// The widest implementation this processor runs, chosen once at start-up.
extern const LineEndScanner findLineEnds;

// Every implementation this processor runs, narrowest first (they must all agree).
std::vector<LineEndScanner> lineEndScanners();

// Scans `bytes` up to its first block of 64 that holds a CR or LF and returns the length of the
// blocks before it (a multiple of 64; 0 where the processor lacks AVX2), checking their UTF-8 in
// the same pass: `wellFormed` is false when they hold an ill-formed sequence; one they leave
// unfinished at their end is not judged. `nonASCII` tells whether they hold a byte of 0x80 or
// above. One read of a long line's bytes where the line-end scan and the check would each make
// one.
std::size_t scanLineFreeBlocks(std::string_view bytes, bool& wellFormed, bool& nonASCII);

// The length of `bytes` without a multi-byte sequence at its end that later bytes may complete.
// Checking UTF-8 piece by piece, cut there, judges the whole as checking it at once does.
std::size_t lengthBeforeUnfinishedSequence(std::string_view bytes);

// The text without white space and line breaks (Unicode White_Space) at either end.
std::string trimmedWhiteSpace(std::string text);

}  // namespace orvale::api::detail
