#pragma once

// Where the library notes the replies it refuses for their size: what it would build from them
// passes one of the limits below. Each refusal also reaches the caller as OrvaleAPIError with
// case decoding and isSizeRefusal() true ("Orvale sent a reply too large or too deeply nested to
// show."); the line is for whoever reads the logs later.
//
// The limits, each documented in full beside its API:
//
//   any JSON reply               nested at most 256 arrays and objects deep; so is each event
//                                of a stream, and one nested deeper ends its stream
//   catalogue tree               kMaxCatalogueNodeDepth = 64 levels of nodes (catalogue_tree.hpp)
//   an event of a stream         kMaximumEventFrameBytes = 16 MiB (event_stream.hpp); the
//                                transcription reading stream kMaximumReadingFrameBytes =
//                                256 MiB (transcription_stream.hpp)
//   collections' paths           kPlacedPathsPerListByte = 8 times the list's size, a collection
//                                counted as its texts plus kPlacedCollectionBytes = 64, and
//                                never less than kPlacedPathsFloorBytes = 4 MiB
//                                (library_collections.hpp)
//   a page's mention segments    kSegmentBytesPerPageByte = 18 bytes held (the segments, their
//                                texts, their lists of ids and each copy of an id, as the
//                                allocator counts them) per byte of the page's text and placed
//                                mentions (each its id plus kSegmentBytesPerPlacedMention = 32)
//                                plus kSegmentBytesPerPage = 1 MiB (annotated_text.hpp)
//   a quoted text's segments     kQuoteSegmentBytesPerGivenByte = 16 bytes held per byte of the
//                                text and mentions (each its id and quote plus
//                                kQuoteSegmentBytesPerMention = 32) plus kQuoteSegmentBytesPerText
//                                = 1 MiB (quote_locate.hpp)
//   a quote search               a text of at most kQuoteSearchTextBytes = 1 GiB, quotes of
//                                under 4 GiB in all once composed, and kQuoteSearchStepsPerByte
//                                = 48 steps for each byte of the text and the quotes
//                                (quote_locate.hpp)
//   a transcription line's marks kMaximumMarksPerLine = 1,000 marks; runs naming at most
//                                kRunMarksPerLineMark = 16 per mark plus kRunMarksPerLine =
//                                16,384 (transcription_reading.hpp); in a reading's blocks
//                                such a line keeps its text without runs and the log notes it
//                                ("Left out part of a reply: ...")
//
// Not a refusal: a stream's queue holds at most 256 frames or 4 MiB while the reader is behind,
// and the transfer waits.

#include <functional>
#include <string_view>

namespace orvale::api {

// Sets the receiver of those lines for the whole process (standard error until one is set; an
// empty function drops them), and returns the one it replaces. It may be called from any thread
// that refuses a reply. A receiver that throws loses its line, never the refusal.
std::function<void(std::string_view line)> setRefusalLog(std::function<void(std::string_view line)> log);

}  // namespace orvale::api
