// What the library builds from a reply, against the reply's size: the peak of the memory it
// allocates while decoding the reply and building from it, divided by the reply's bytes (goal:
// at most 20 for every reply, whether what it builds is placed or refused past a limit). The
// replies are the shapes that once grew with the square of their size: a chain of collections
// (each path repeats every name above it), one line of nested marks (each run names every mark
// that covers it) and one page of nested mentions (each segment likewise).
//
// Usage: reply_growth_bench [chain depth] [nested marks] [nested mentions]
// (defaults 20000, 8000 and 8000). Exits 1 when a ratio misses the goal.

#include <malloc.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <new>
#include <string>

#include "orvale/api/annotated_text.hpp"
#include "orvale/api/errors.hpp"
#include "orvale/api/json_coding.hpp"
#include "orvale/api/library_collections.hpp"
#if __has_include("orvale/api/refusal_log.hpp")
#include "orvale/api/refusal_log.hpp"
#define ORVALE_BENCH_REFUSAL_LOG 1
#endif
#include "orvale/api/transcription_reading.hpp"

// Every allocation through operator new is counted: the bytes in use and their peak.
namespace {

std::atomic<std::size_t> bytesInUse{0};
std::atomic<std::size_t> peakBytes{0};

void* counted(std::size_t size) {
  void* block = std::malloc(size ? size : 1);
  if (!block) throw std::bad_alloc();
  const std::size_t now = bytesInUse += malloc_usable_size(block);
  for (std::size_t peak = peakBytes.load(); now > peak && !peakBytes.compare_exchange_weak(peak, now);) {
  }
  return block;
}

void uncounted(void* block) {
  if (!block) return;
  bytesInUse -= malloc_usable_size(block);
  std::free(block);
}

}  // namespace

void* operator new(std::size_t size) { return counted(size); }
void* operator new[](std::size_t size) { return counted(size); }
void operator delete(void* block) noexcept { uncounted(block); }
void operator delete[](void* block) noexcept { uncounted(block); }
void operator delete(void* block, std::size_t) noexcept { uncounted(block); }
void operator delete[](void* block, std::size_t) noexcept { uncounted(block); }

namespace {

using namespace orvale::api;

struct Measure {
  std::size_t peak = 0;
  double seconds = 0;
  std::string outcome;
};

// The peak of the bytes allocated while `work` runs, above what was in use before it.
Measure measure(const std::function<std::string()>& work) {
  const std::size_t before = bytesInUse.load();
  peakBytes = before;
  const auto start = std::chrono::steady_clock::now();
  Measure m;
  try {
    m.outcome = work();
  } catch (const OrvaleAPIError& e) {
    m.outcome = "refused: " + e.detail();
  }
  m.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  m.peak = peakBytes.load() - before;
  return m;
}

bool report(const char* what, std::size_t replyBytes, const Measure& m) {
  const double ratio = static_cast<double>(m.peak) / static_cast<double>(replyBytes);
  std::printf("%s\n  reply %.2f MB, peak allocated %.2f MB, %.3f s: peak / reply %.1f (goal <= 20)\n  %s\n", what,
              replyBytes / 1e6, m.peak / 1e6, m.seconds, ratio, m.outcome.c_str());
  return ratio <= 20;
}

std::string chainReply(long depth) {
  LibraryCollectionsReply reply;
  reply.count = depth;
  for (long i = 0; i < depth; ++i)
    reply.collections.push_back({"K" + std::to_string(1000000 + i), std::string(10, static_cast<char>('a' + i % 26)),
                                 i ? std::optional("K" + std::to_string(1000000 + i - 1)) : std::nullopt, 0});
  return encodeJSON(reply);
}

std::string nestedMarksReply(long marks) {
  ManuscriptTranscription t;
  t.id = "t";
  TranscriptionPage page;
  TranscriptionLine line;
  line.id = "l";
  line.text = std::string(static_cast<std::size_t>(2 * marks + 2), 'x');
  for (long i = 0; i < marks; ++i)
    line.annotations.push_back({.id = "m" + std::to_string(i), .kind = "hi", .reading = "diplomatic", .start = i,
                                .end = 2 * marks + 2 - i, .typeId = std::nullopt, .source = "user",
                                .needsReview = std::nullopt});
  page.lines.push_back(std::move(line));
  t.pages.push_back(std::move(page));
  return encodeJSON(t);
}

struct MentionsReply {
  std::vector<PlacedMention> mentions;
  static MentionsReply decode(const JSONObjectReader& r) {
    std::vector<PlacedMention> out;
    for (auto& m : r.required<std::vector<MentionEntry>>("mentions")) out.push_back({m.id, m.charStart, m.charEnd});
    return {std::move(out)};
  }
  struct MentionEntry {
    std::string id;
    std::int64_t charStart;
    std::int64_t charEnd;
    static MentionEntry decode(const JSONObjectReader& r) {
      return {r.required<std::string>("id"), r.required<std::int64_t>("charStart"), r.required<std::int64_t>("charEnd")};
    }
  };
};

std::string nestedMentionsReply(long mentions) {
  std::string json = "{\"mentions\":[";
  for (long i = 0; i < mentions; ++i)
    json += std::string(i ? "," : "") + "{\"id\":\"mention-" + std::to_string(100000 + i) +
            "\",\"charStart\":" + std::to_string(i) + ",\"charEnd\":" + std::to_string(2 * mentions + 2 - i) + "}";
  return json + "]}";
}

}  // namespace

int main(int argc, char** argv) {
  const long depth = argc > 1 ? std::atol(argv[1]) : 20000;
  const long marks = argc > 2 ? std::atol(argv[2]) : 8000;
  const long mentions = argc > 3 ? std::atol(argv[3]) : 8000;
#ifdef ORVALE_BENCH_REFUSAL_LOG
  setRefusalLog({});
#endif
  bool met = true;

  const std::string chain = chainReply(depth);
  met &= report(("a chain of " + std::to_string(depth) + " collections named with 10 characters, placed").c_str(),
                chain.size(), measure([&] {
                  auto placed = LibraryCollection::placed(decodeJSON<LibraryCollectionsReply>(chain).collections);
                  return "placed " + std::to_string(placed.size()) + " collections";
                }));

  const std::string line = nestedMarksReply(marks);
  met &= report(("a line of " + std::to_string(marks) + " nested marks, read as blocks").c_str(), line.size(),
                measure([&] {
                  auto t = decodeJSON<ManuscriptTranscription>(line);
                  auto blocks = TranscriptionReader::blocks(t.pages, {0}, TranscriptionReadingStyle::diplomatic, {},
                                                            [](std::int64_t) { return std::string("1"); });
                  return "read " + std::to_string(blocks.at(0).lines.at(0).runs.size()) + " runs";
                }));

  const std::string page = nestedMentionsReply(mentions);
  met &= report(("a page of " + std::to_string(mentions) + " nested mentions, cut into segments").c_str(), page.size(),
                measure([&] {
                  auto placed = decodeJSON<MentionsReply>(page).mentions;
                  auto segments =
                      AnnotatedText::segments(std::string(static_cast<std::size_t>(2 * mentions + 2), 'x'), placed, {});
                  return "cut " + std::to_string(segments.size()) + " segments";
                }));
  return met ? 0 : 1;
}
