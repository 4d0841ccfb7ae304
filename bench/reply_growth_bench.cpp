// What the library builds from a reply, against the reply's size: the peak of the memory it
// allocates while decoding the reply and building from it, divided by the reply's bytes. Hostile
// replies (goal: at most 20, whether what is built from them is kept or refused past a limit)
// are the shapes that once grew with the square of their size: a chain of collections (each
// path repeats every name above it), one line of nested marks (each run names every mark that
// covers it), pages of mentions whose segments name every mention that covers them (nested,
// sharing their start, over many short lines), one long id over a page of many short lines (each
// segment keeps its own copy; and around many quoted words), and pages of a million and a half
// short lines without mentions.
// Replies shaped like a heavy user's real data
// (goal: accepted, whatever the ratio) are a small library with one deep project, a densely
// marked page of mentions (short ids and the service's UUIDs), a line marked in both readings and a transcription with
// one line past the limits.
//
// Usage: reply_growth_bench [chain depth] [nested marks] [nested mentions]
// (defaults 20000, 8000 and 8000). Exits 1 when a goal is missed.

#include <malloc.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "orvale/api/annotated_text.hpp"
#include "orvale/api/errors.hpp"
#include "orvale/api/json_coding.hpp"
#include "orvale/api/library_collections.hpp"
#include "orvale/api/quote_locate.hpp"
#if __has_include("orvale/api/refusal_log.hpp")
#include "orvale/api/refusal_log.hpp"
#define ORVALE_BENCH_REFUSAL_LOG 1
#endif
#include "arguments.hpp"
#include "orvale/api/transcription_reading.hpp"
#include "orvale/testing/reply_shapes.hpp"

#include "orvale/testing/allocation_count.hpp"

namespace {

using namespace orvale::api;
namespace testkit = orvale::testkit;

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

bool refused(const Measure& m) { return m.outcome.starts_with("refused"); }

// A reply shaped like a hostile one: kept or refused within 20 times its size. For a page
// without mentions the peak against its text is shown too (its escaped line breaks make the
// reply larger than the text).
bool reportHostile(const std::string& what, std::size_t replyBytes, const Measure& m, std::size_t textBytes = 0) {
  const double ratio = static_cast<double>(m.peak) / static_cast<double>(replyBytes);
  const bool met = ratio <= 20;
  std::printf("%s\n  reply %.3f MB, peak allocated %.3f MB, %.3f s: peak / reply %.1f (goal: <= 20) %s\n", what.c_str(),
              replyBytes / 1e6, m.peak / 1e6, m.seconds, ratio, met ? "met" : "MISSED");
  if (textBytes)
    std::printf("  text %.3f MB: peak / text %.1f\n", textBytes / 1e6,
                static_cast<double>(m.peak) / static_cast<double>(textBytes));
  std::printf("  %s\n", m.outcome.c_str());
  return met;
}

// A reply shaped like a heavy user's real data: accepted.
bool reportReal(const std::string& what, std::size_t replyBytes, const Measure& m) {
  const double ratio = static_cast<double>(m.peak) / static_cast<double>(replyBytes);
  const bool met = !refused(m);
  std::printf("%s\n  reply %.3f MB, peak allocated %.3f MB, %.3f s: peak / reply %.1f (goal: accepted) %s\n  %s\n",
              what.c_str(), replyBytes / 1e6, m.peak / 1e6, m.seconds, ratio, met ? "met" : "MISSED",
              m.outcome.c_str());
  return met;
}

std::string collectionsReply(std::vector<LibraryCollection> collections) {
  LibraryCollectionsReply reply;
  reply.count = static_cast<std::int64_t>(collections.size());
  reply.collections = std::move(collections);
  return encodeJSON(reply);
}

// The paths of the collections in `reply`, placed.
std::function<std::string()> placing(const std::string& reply) {
  return [&reply] {
    auto placed = LibraryCollection::placed(decodeJSON<LibraryCollectionsReply>(reply).collections);
    return "placed " + std::to_string(placed.size()) + " collections";
  };
}

TranscriptionLine nestedMarksLine(long marks) {
  TranscriptionLine line;
  line.id = "l";
  line.text = std::string(static_cast<std::size_t>(2 * marks + 2), 'x');
  for (long i = 0; i < marks; ++i)
    line.annotations.push_back({.id = "m" + std::to_string(i),
                                .kind = "hi",
                                .reading = "diplomatic",
                                .start = i,
                                .end = 2 * marks + 2 - i,
                                .typeId = std::nullopt,
                                .source = "user",
                                .needsReview = std::nullopt});
  return line;
}

// A transcription of `pages` pages of `lines` plain lines each, and `extra` on the first page.
std::string transcriptionReply(long pages, long lines, std::vector<TranscriptionLine> extra) {
  ManuscriptTranscription t;
  t.id = "t";
  for (long p = 0; p < pages; ++p) {
    TranscriptionPage page;
    page.canvas = p;
    for (long l = 0; l < lines; ++l) {
      TranscriptionLine line;
      line.id = "p" + std::to_string(p) + "l" + std::to_string(l);
      line.order = l;
      line.text = "Item in the year of grace a thousand four hundred and twelve, the abbot";
      line.annotations.push_back({.id = line.id + "m",
                                  .kind = "person",
                                  .reading = "diplomatic",
                                  .start = 62,
                                  .end = 71,
                                  .typeId = std::nullopt,
                                  .source = "user",
                                  .needsReview = std::nullopt});
      page.lines.push_back(std::move(line));
    }
    if (p == 0)
      for (auto& line : extra) page.lines.push_back(std::move(line));
    t.pages.push_back(std::move(page));
  }
  return encodeJSON(t);
}

// The transcription in `reply` read as blocks in `style`.
std::function<std::string()> reading(const std::string& reply, TranscriptionReadingStyle style) {
  return [&reply, style] {
    auto t = decodeJSON<ManuscriptTranscription>(reply);
    std::vector<std::int64_t> canvases;
    for (const auto& page : t.pages) canvases.push_back(page.canvas);
    auto blocks =
        TranscriptionReader::blocks(t.pages, canvases, style, {}, [](std::int64_t c) { return std::to_string(c); });
    std::size_t lines = 0;
    std::size_t runs = 0;
    std::size_t withoutRuns = 0;
    for (const auto& block : blocks)
      for (const auto& line : block.lines) {
        ++lines;
        runs += line.runs.size();
        withoutRuns += line.runs.empty();
      }
    return "read " + std::to_string(blocks.size()) + " pages, " + std::to_string(lines) + " lines, " +
           std::to_string(runs) + " runs; " + std::to_string(withoutRuns) + " lines without runs";
  };
}

// The first line of the transcription in `reply` cut into runs.
std::function<std::string()> cuttingFirstLine(const std::string& reply) {
  return [&reply] {
    auto t = decodeJSON<ManuscriptTranscription>(reply);
    auto runs = t.pages.at(0).lines.at(0).textRuns(TranscriptionReadingStyle::diplomatic);
    return "cut " + std::to_string(runs.size()) + " runs";
  };
}

struct MentionsReply {
  std::string text;
  std::vector<PlacedMention> mentions;
  static MentionsReply decode(const JSONObjectReader& r) {
    std::vector<PlacedMention> out;
    for (auto& m : r.required<std::vector<MentionEntry>>("mentions")) out.push_back({m.id, m.charStart, m.charEnd});
    return {r.required<std::string>("text"), std::move(out)};
  }
  struct MentionEntry {
    std::string id;
    std::int64_t charStart;
    std::int64_t charEnd;
    static MentionEntry decode(const JSONObjectReader& r) {
      return {r.required<std::string>("id"), r.required<std::int64_t>("charStart"),
              r.required<std::int64_t>("charEnd")};
    }
  };
};

std::string mentionsReply(const testkit::MentionPage& page) {
  std::string json = "{\"text\":" + encodeJSON(page.text) + ",\"mentions\":[";
  for (std::size_t i = 0; i < page.mentions.size(); ++i)
    json += std::string(i ? "," : "") + "{\"id\":\"" + page.mentions[i].id +
            "\",\"charStart\":" + std::to_string(page.mentions[i].start) +
            ",\"charEnd\":" + std::to_string(page.mentions[i].end) + "}";
  return json + "]}";
}

// A page of `count` lines that each hold `line`, without mentions.
testkit::MentionPage linesPage(const std::string& line, long count) {
  testkit::MentionPage page;
  page.text.reserve((line.size() + 1) * static_cast<std::size_t>(count));
  for (long i = 0; i < count; ++i) page.text += line + "\n";
  return page;
}

testkit::MentionPage nestedMentions(long count) {
  testkit::MentionPage page{std::string(static_cast<std::size_t>(2 * count + 2), 'x'), {}};
  for (long i = 0; i < count; ++i)
    page.mentions.push_back({"mention-" + std::to_string(100000 + i), i, 2 * count + 2 - i});
  return page;
}

// The page in `reply` laid out and cut into segments, as a reader shows it.
std::function<std::string()> segmenting(const std::string& reply) {
  return [&reply] {
    auto page = decodeJSON<MentionsReply>(reply);
    auto segments = AnnotatedText::segments(page.text, page.mentions, AnnotatedText::layout(page.text));
    return "cut " + std::to_string(segments.size()) + " segments";
  };
}

struct QuotesReply {
  std::string text;
  std::vector<QuoteLocate::Mention> mentions;
  static QuotesReply decode(const JSONObjectReader& r) {
    std::vector<QuoteLocate::Mention> out;
    for (auto& m : r.required<std::vector<QuoteEntry>>("mentions")) out.push_back({m.id, m.quote});
    return {r.required<std::string>("text"), std::move(out)};
  }
  struct QuoteEntry {
    std::string id;
    std::string quote;
    static QuoteEntry decode(const JSONObjectReader& r) {
      return {r.required<std::string>("id"), r.required<std::string>("quote")};
    }
  };
};

// `count` quoted words with the service's ids inside one mention quoting the whole text, whose
// id is `idBytes` long.
std::string quotesReply(int count, std::size_t idBytes) {
  std::string text;
  std::string mentions;
  for (int i = 0; i < count; ++i) {
    const std::string word = "w" + std::to_string(100000 + i);
    text += word + " ";
    mentions += "{\"id\":\"" + testkit::serviceMentionId(i) + "\",\"quote\":\"" + word + "\"},";
  }
  mentions += "{\"id\":\"" + std::string(idBytes, 'i') + "\",\"quote\":\"" + text + "\"}";
  return "{\"text\":\"" + text + "\",\"mentions\":[" + mentions + "]}";
}

// The text in `reply` cut into segments at its located quotes.
std::function<std::string()> quoteSegmenting(const std::string& reply) {
  return [&reply] {
    auto quoted = decodeJSON<QuotesReply>(reply);
    auto segments = QuoteLocate::segments(quoted.text, quoted.mentions);
    return "cut " + std::to_string(segments.size()) + " segments";
  };
}

}  // namespace

int main(int argc, char** argv) {
  orvale::bench::Arguments arguments(argc, argv, "[DEPTH [MARKS [MENTIONS]]]");
  const long depth = arguments.count(20000);
  const long marks = arguments.count(8000);
  const long mentions = arguments.count(8000);
  arguments.end();
#ifdef ORVALE_BENCH_REFUSAL_LOG
  setRefusalLog({});
#endif
  bool met = true;
  auto hostile = [&](const std::string& what, const std::string& reply, const std::function<std::string()>& work) {
    met &= reportHostile(what, reply.size(), measure(work));
  };
  auto real = [&](const std::string& what, const std::string& reply, const std::function<std::string()>& work) {
    met &= reportReal(what, reply.size(), measure(work));
  };

  std::printf("== hostile replies\n");
  const std::string chain = collectionsReply(testkit::collectionChain(static_cast<int>(depth), 10, "K"));
  hostile("a chain of " + std::to_string(depth) + " collections named with 10 characters, placed", chain,
          placing(chain));

  const std::string line = transcriptionReply(1, 0, {nestedMarksLine(marks)});
  hostile("a line of " + std::to_string(marks) + " nested marks, cut into runs", line, cuttingFirstLine(line));
  hostile("a line of " + std::to_string(marks) + " nested marks, read as blocks", line,
          reading(line, TranscriptionReadingStyle::diplomatic));

  const std::string nested = mentionsReply(nestedMentions(mentions));
  hostile("a page of " + std::to_string(mentions) + " nested mentions, cut into segments", nested, segmenting(nested));
  const std::string sharing = mentionsReply(testkit::mentionsSharingTheirStart(mentions));
  hostile("a page of " + std::to_string(mentions) + " nested mentions sharing their start, cut into segments", sharing,
          segmenting(sharing));
  const std::string shortLines = mentionsReply(testkit::mentionsOverShortLines(2000, 8000));
  hostile("2,000 mentions over a page of 8,000 short lines, cut into segments", shortLines, segmenting(shortLines));
  // Every segment keeps its own copy of each id it names: one long id over many pieces.
  for (const auto& [idBytes, label] :
       {std::pair{std::size_t{100000}, "100,000"}, {std::size_t{1000000}, "1,000,000"}}) {
    const std::string longId = mentionsReply(testkit::mentionsOverShortLines(1, 4000, idBytes));
    hostile(std::string("one mention with a ") + label +
                "-byte id over a page of 4,000 one-character lines, cut into segments",
            longId, segmenting(longId));
  }
  const std::string longIds = mentionsReply(testkit::mentionsOverShortLines(40, 4000, 2000));
  hostile("40 mentions with 2,000-byte ids over a page of 4,000 one-character lines, cut into segments", longIds,
          segmenting(longIds));
  const std::string quotes = quotesReply(4000, 100000);
  hostile("one mention with a 100,000-byte id around 4,000 quoted words, cut into quote segments", quotes,
          quoteSegmenting(quotes));
  // Pages of many short lines without mentions: every line costs its spans and pieces.
  for (const auto& [line, label] : {std::pair{"a", "one-character"}, {"7", "folio-number"}}) {
    const testkit::MentionPage page = linesPage(line, 1500000);
    const std::string reply = mentionsReply(page);
    met &= reportHostile(std::string("a page of 1,500,000 ") + label + " lines without mentions, cut into segments",
                         reply.size(), measure(segmenting(reply)), page.text.size());
  }

  std::printf("\n== replies shaped like a heavy user's data\n");
  const std::string project = collectionsReply(testkit::deepProject());
  real("160 collections 40 levels deep, three siblings at each level, 50-character names, placed", project,
       placing(project));
  const std::string lone = collectionsReply(testkit::collectionChain(40, 60));
  real("a lone chain of 40 levels of 60-character names, placed", lone, placing(lone));
  const std::string notes = collectionsReply(testkit::longNamedCollection());
  real("60 collections under a name of 1,000 characters, placed", notes, placing(notes));
  for (auto [levels, length] : {std::pair{84, 15}, {39, 50}, {30, 80}, {22, 200}}) {
    const std::string same = collectionsReply(testkit::sameNameChain(levels, static_cast<std::size_t>(length)));
    real("a chain of one name, " + std::to_string(levels) + " levels of " + std::to_string(length) +
             " characters, placed",
         same, placing(same));
  }

  const std::string dense = mentionsReply(testkit::denseMentionPage());
  real("a dense page: 300 mentions on 60 lines, five over the whole page, cut into segments", dense, segmenting(dense));
  for (int overWholePage : {5, 10}) {
    const std::string withServiceIds =
        mentionsReply(testkit::denseMentionPage(overWholePage, testkit::MentionIds::service));
    real("a dense page with UUID ids: " + std::to_string(295 + overWholePage) + " mentions on 60 lines, " +
             std::to_string(overWholePage) + " over the whole page, cut into segments",
         withServiceIds, segmenting(withServiceIds));
  }

  const std::string quotesWithServiceIds = quotesReply(4000, 36);
  real("4,000 quoted words inside one mention, all with 36-character ids, cut into quote segments",
       quotesWithServiceIds, quoteSegmenting(quotesWithServiceIds));

  const std::string bothReadings = transcriptionReply(1, 0, {testkit::lineMarkedInBothReadings(600, 600)});
  real("a line with 600 diplomatic and 600 expanded marks, read as blocks (diplomatic)", bothReadings,
       reading(bothReadings, TranscriptionReadingStyle::diplomatic));
  real("a line with 600 diplomatic and 600 expanded marks, read as blocks (expanded)", bothReadings,
       reading(bothReadings, TranscriptionReadingStyle::expanded));
  const std::string withBadLine = transcriptionReply(50, 30, {nestedMarksLine(2000)});
  real("50 pages of 30 lines and one line of 2,000 nested marks, read as blocks", withBadLine,
       reading(withBadLine, TranscriptionReadingStyle::diplomatic));
  return met ? 0 : 1;
}
