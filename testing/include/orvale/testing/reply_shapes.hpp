#pragma once

// Replies shaped like a heavy user's real data, and like hostile data next to it, for the
// limits on what the library builds from a reply (collection paths, mention segments, runs of
// marks). Tests and benchmarks share them so both judge the same shapes.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "orvale/api/annotated_text.hpp"
#include "orvale/api/library_collections.hpp"
#include "orvale/api/transcription_models.hpp"

namespace orvale::testkit {

// A chain of `depth` collections keyed `keyPrefix` 0, 1, …, each the parent of the next (the
// first under `top` when given), named with `nameLength` letters that change from level to level.
std::vector<api::LibraryCollection> collectionChain(int depth, std::size_t nameLength,
                                                    const std::string& keyPrefix = "c",
                                                    std::optional<std::string> top = std::nullopt);
// The same chain with one name at every level.
std::vector<api::LibraryCollection> sameNameChain(int depth, std::size_t nameLength);
// One deep project: 40 levels of 50-character names, with three leaves beside the way down at
// each level (160 collections).
std::vector<api::LibraryCollection> deepProject();
// A collection named with 1,000 characters of pasted notes, holding 60 sub-collections.
std::vector<api::LibraryCollection> longNamedCollection();

// A page's text with the mentions placed on it.
struct MentionPage {
  std::string text;
  std::vector<api::PlacedMention> mentions;
};
// How the mentions of a page are identified: short names ("mention-12"), or ids as long as the
// service's (UUIDs, 36 characters).
enum class MentionIds { short_, service };
// A mention id of 36 characters spelled like a UUID, different for every `n`.
std::string serviceMentionId(std::int64_t n);
// As dense as a real edition's page: `lines` lines of 71 characters, on each four mentions (one
// nested in another), a mention running over two or three lines after most lines (55 on 60
// lines), and `overWholePage` over the whole page (the letter, its writer, its place, …): 295 +
// `overWholePage` in all on 60 lines.
MentionPage denseMentionPage(int overWholePage = 5, MentionIds ids = MentionIds::short_, std::int64_t lines = 60);
// A window of about `bytes` bytes of a long text, in lines of `lineCharacters` characters (words
// of five letters, or CJK characters of three bytes each, in runs of five, when `cjk`), with the
// service's ids: a mention on one word or run in ten, one over each paragraph of eight lines, and
// `overWholeWindow` over the whole window (a letter, a section, a quotation that spans it).
MentionPage mentionWindow(std::size_t bytes, std::size_t lineCharacters, int overWholeWindow, bool cjk = false);
// `count` mentions that all start at the start of a page of 2 × `count` + 2 characters and end
// one after another.
MentionPage mentionsSharingTheirStart(std::int64_t count);
// `count` mentions over the whole of a page of `lines` lines of one character each, each id
// `idBytes` long (at least its own number; 0 leaves it at that).
MentionPage mentionsOverShortLines(std::int64_t count, std::int64_t lines, std::size_t idBytes = 0);

// A line of 2,000 characters in each reading, with `diplomatic` one-character marks in its
// diplomatic reading and `expanded` in its expanded one.
api::TranscriptionLine lineMarkedInBothReadings(std::int64_t diplomatic, std::int64_t expanded);

}  // namespace orvale::testkit
