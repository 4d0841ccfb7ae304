/*
 * Builds large or awkward test data: collection hierarchies, pages of text with overlapping
 * mention spans, and transcription lines with many annotations. Each builder is deterministic in
 * its arguments, so tests can predict counts, ids and offsets. Mention spans are start and end
 * offsets into the page text.
 */
#include "orvale/testing/reply_shapes.hpp"

#include <algorithm>
#include <cstdio>
#include <utility>

namespace orvale::testkit {

using api::LibraryCollection;

// Collection i is a child of collection i-1, and the first takes `top` as its parent. For example,
// depth 3 with prefix "c" gives c0 under top, c1 under c0 and c2 under c1. Names repeat one
// letter, cycling from a to z.
std::vector<LibraryCollection> collectionChain(int depth, std::size_t nameLength, const std::string& keyPrefix,
                                               std::optional<std::string> top) {
  std::vector<LibraryCollection> out;
  for (int i = 0; i < depth; ++i)
    out.push_back({.key = keyPrefix + std::to_string(i),
                   .name = std::string(nameLength, static_cast<char>('a' + i % 26)),
                   .parentKey = i ? std::optional(keyPrefix + std::to_string(i - 1)) : top,
                   .numItems = 0});
  return out;
}

// The same chain as collectionChain, but every name is identical, so names cannot tell the levels
// apart.
std::vector<LibraryCollection> sameNameChain(int depth, std::size_t nameLength) {
  std::vector<LibraryCollection> out = collectionChain(depth, nameLength);
  for (auto& c : out) c.name = std::string(nameLength, 'p');
  return out;
}

// Forty levels, each with a spine collection h<level> and three siblings h<level>s0 to s2 that
// share its parent; that makes 160 collections. The siblings sit beside each spine node rather
// than under it, so h0 and its siblings are all top-level.
std::vector<LibraryCollection> deepProject() {
  std::vector<LibraryCollection> out;
  for (int level = 0; level < 40; ++level) {
    const auto parent = level ? std::optional("h" + std::to_string(level - 1)) : std::nullopt;
    out.push_back({.key = "h" + std::to_string(level),
                   .name = std::string(50, static_cast<char>('a' + level % 26)),
                   .parentKey = parent,
                   .numItems = 3});
    for (int sibling = 0; sibling < 3; ++sibling)
      out.push_back({.key = "h" + std::to_string(level) + "s" + std::to_string(sibling),
                     .name = std::string(50, static_cast<char>('A' + sibling)),
                     .parentKey = parent,
                     .numItems = 12});
  }
  return out;
}

// One top-level collection with a 1000-character name and 60 child collections under it.
std::vector<LibraryCollection> longNamedCollection() {
  std::vector<LibraryCollection> out = {
      {.key = "notes", .name = std::string(1000, 'n'), .parentKey = std::nullopt, .numItems = 0}};
  for (int i = 0; i < 60; ++i)
    out.push_back(
        {.key = "n" + std::to_string(i), .name = "Chapter " + std::to_string(i), .parentKey = "notes", .numItems = 4});
  return out;
}

// Produces a UUID-shaped id. Its last group adds n to a fixed base, so different non-negative n
// always give different ids.
std::string serviceMentionId(std::int64_t n) {
  char id[40];
  const auto v = static_cast<unsigned long long>(n);
  std::snprintf(id, sizeof id, "%08llx-%04llx-4%03llx-8%03llx-%012llx", 0x5e7a0000ULL + v % 0x10000, v % 0xffff,
                (v * 7) % 0xfff, (v * 13) % 0xfff, 0x1a2b00000000ULL + v);
  return id;
}

// Each line is "Words" followed by eleven " words": 71 characters and a newline, which matches
// kStride. Every line gets four spans, with the second nested inside the first. Spans that cross
// line breaks follow, then overWholePage spans nested from the whole text inward. For example,
// lines = 60 gives 240 spans within lines and 55 that cross lines.
MentionPage denseMentionPage(int overWholePage, MentionIds ids, std::int64_t lines) {
  constexpr std::int64_t kStride = 72;  // 71 characters and the line break
  MentionPage page;
  auto add = [&](std::int64_t start, std::int64_t end) {
    const auto n = static_cast<std::int64_t>(page.mentions.size());
    page.mentions.push_back(
        {ids == MentionIds::service ? serviceMentionId(n) : "mention-" + std::to_string(n), start, end});
  };
  for (std::int64_t line = 0; line < lines; ++line) {
    for (int word = 0; word < 12; ++word) page.text += word ? " words" : "Words";
    page.text += "\n";
    const std::int64_t at = line * kStride;
    add(at + 2, at + 14);
    add(at + 4, at + 9);
    add(at + 20, at + 35);
    add(at + 40, at + 60);
  }
  for (std::int64_t line = 0; line < lines * 55 / 60; ++line)
    add(line * kStride + 50, (line + 1 + line % 2) * kStride + 30);
  const auto n = static_cast<std::int64_t>(page.text.size());
  for (std::int64_t i = 0; i < overWholePage; ++i) add(i, n - i);
  return page;
}

// The text grows a line at a time until it reaches `bytes` bytes, so the last line can overshoot.
// Offsets count characters, not bytes: in cjk mode each five-character word takes 15 UTF-8 bytes.
// Every tenth word, starting with the fourth, gets a span; every eight lines give a paragraph
// span; overWholeWindow spans cover the whole text.
MentionPage mentionWindow(std::size_t bytes, std::size_t lineCharacters, int overWholeWindow, bool cjk) {
  constexpr std::int64_t kParagraphLines = 8;
  // A word of five letters and the space after it, or a run of five CJK characters.
  const std::string word = cjk ? "\u6587\u5B57\u306E\u66F8\u304F" : "words ";
  const auto wordCharacters = static_cast<std::int64_t>(cjk ? 5 : 6);
  // For example, a lineCharacters of 80 with Latin words gives 13 words (78 characters) per line,
  // and there is never less than one word per line.
  const auto wordsPerLine = std::max<std::int64_t>(1, static_cast<std::int64_t>(lineCharacters) / wordCharacters);
  MentionPage page;
  std::int64_t n = 0;  // characters so far
  std::int64_t words = 0;
  std::int64_t paragraphStart = 0;
  auto add = [&page](std::int64_t start, std::int64_t end) {
    page.mentions.push_back({serviceMentionId(static_cast<std::int64_t>(page.mentions.size())), start, end});
  };
  for (std::int64_t line = 0; page.text.size() < bytes; ++line) {
    for (std::int64_t w = 0; w < wordsPerLine; ++w, ++words) {
      // A Latin span leaves out the word's trailing space.
      if (words % 10 == 3) add(n, n + wordCharacters - (cjk ? 0 : 1));
      page.text += word;
      n += wordCharacters;
    }
    page.text += "\n";
    ++n;
    if (line % kParagraphLines == kParagraphLines - 1) {
      // The paragraph span ends just before the newline that closes its eighth line.
      add(paragraphStart, n - 1);
      paragraphStart = n;
    }
  }
  for (int i = 0; i < overWholeWindow; ++i) add(0, n);
  return page;
}

// All spans start at 0, and their ends shrink by one: 2count+2, 2count+1, down to count+3. Each
// span has a distinct id.
MentionPage mentionsSharingTheirStart(std::int64_t count) {
  MentionPage page{std::string(static_cast<std::size_t>(2 * count + 2), 'x'), {}};
  for (std::int64_t i = 0; i < count; ++i)
    page.mentions.push_back({"mention-" + std::to_string(100000 + i), 0, 2 * count + 2 - i});
  return page;
}

// Every span covers the whole text of `lines` two-character lines. Ids are padded with 'i' up to
// at least idBytes, so tests can enlarge the payload per mention.
MentionPage mentionsOverShortLines(std::int64_t count, std::int64_t lines, std::size_t idBytes) {
  MentionPage page;
  page.text.reserve(static_cast<std::size_t>(2 * lines));
  for (std::int64_t i = 0; i < lines; ++i) page.text += "a\n";
  for (std::int64_t i = 0; i < count; ++i) {
    std::string id = "mention-" + std::to_string(100000 + i);
    if (id.size() < idBytes) id.resize(idBytes, 'i');
    page.mentions.push_back({std::move(id), 0, 2 * lines});
  }
  return page;
}

// Both readings are 2000 characters long. Each reading gets one-character "hi" marks at even
// offsets 0, 2, 4, and so on, with ids made of the reading name and the offset.
api::TranscriptionLine lineMarkedInBothReadings(std::int64_t diplomatic, std::int64_t expanded) {
  api::TranscriptionLine line;
  line.id = "l";
  line.text = std::string(2000, 'd');
  line.expandedText = std::string(2000, 'e');
  auto mark = [](std::string reading, std::int64_t at) {
    return api::TranscriptionAnnotation{.id = reading + std::to_string(at),
                                        .kind = "hi",
                                        .reading = reading,
                                        .start = at,
                                        .end = at + 1,
                                        .typeId = std::nullopt,
                                        .source = "user",
                                        .needsReview = std::nullopt};
  };
  for (std::int64_t i = 0; i < diplomatic; ++i) line.annotations.push_back(mark("diplomatic", 2 * i));
  for (std::int64_t i = 0; i < expanded; ++i) line.annotations.push_back(mark("expanded", 2 * i));
  return line;
}

}  // namespace orvale::testkit
