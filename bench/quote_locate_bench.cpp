// Quote location over a 1 MB text with 1,000 quotes, against one ICU grapheme pass over the
// same text (the least any character-counting search must do). Prints the ratio; goal <= 3.
// Then replies built to make a search slow or large, each cut into segments once: quotes that
// share their first bytes with each other and with every place of the text, a text of ill-formed
// bytes, a long ASCII text. For each, the time against one grapheme pass over its text, and the
// peak of the bytes allocated against the bytes given, the text and the mentions (goal: at most
// 20); for the quotes sharing their start over ten times the text, how the time grows against how
// the bytes given grow (goal: at most twice as fast, near linear).
// Then shapes of their own: quotes that start inside the text's characters (a line feed after a
// carriage return, a combining accent after its letter, a vowel sign after its consonant), alone
// and beside nine quotes that start on a boundary and share their start with the text at every
// place, each against ordinary quotes of the same sizes over prose of the same length, each the
// median of three runs (goal: at most 3 times); many long distinct quotes, the search against
// the keyed search the library used before its automaton (goal: at most as long); quotes whose
// composed form is three times their bytes, the peak against the bytes given (goal: at most
// 20). Prints MISSED, and exits 1, for each goal missed.

#include <benchmark/benchmark.h>
#include <unicode/brkiter.h>
#include <unicode/utext.h>

#include <malloc.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <new>
#include <random>
#include <string>
#include <vector>

#include "../api/src/aligned_search.hpp"
#include "arguments.hpp"
#include "keyed_quote_search.hpp"
#include "orvale/api/quote_locate.hpp"
#include "orvale/api/unicode.hpp"

#include "orvale/testing/allocation_count.hpp"

namespace {

using orvale::api::QuoteLocate;

// Scholarly prose: mostly ASCII, with accented letters (some decomposed), typographic quotes
// and dashes, CR LF line ends, the odd emoji sequence.
std::string makeText(std::size_t bytes, std::mt19937& random) {
  const std::vector<std::string> words = {
      "folio",
      "recto",
      "verso",
      "scribe",
      "margin",
      "charter",
      "abbey",
      "Cart\xC3\xA6",
      "r\xC3\xA9gistre",
      "cafe\xCC\x81",
      "\xE2\x80\x9Cquire\xE2\x80\x9D",
      "l\xE2\x80\x99\xC3\xA9v\xC3\xAAque",
      "1214\xE2\x80\x93"
      "1290",
      "gloss",
      "rubric",
      "\xE2\x80\x94",
      "witness",
      "seal",
      "Stra\xC3\x9F"
      "e",
      "\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x93\x9C",
      "ink",
      "vellum",
      "\xCE\xBB\xCF\x8C\xCE\xB3\xCE\xBF\xCF\x82",
      "index",
      "catalogue",
      "shelfmark",
      "Quire",
  };
  std::string text;
  text.reserve(bytes + 64);
  std::size_t sinceBreak = 0;
  while (text.size() < bytes) {
    text += words[random() % words.size()];
    text += std::to_string(random() % 1000);  // keeps passages distinct
    if (++sinceBreak > 12 && random() % 4 == 0) {
      text += ".\r\n";
      sinceBreak = 0;
    } else {
      text += random() % 9 == 0 ? "  " : " ";
    }
  }
  return text;
}

// 1,000 quotes: most verbatim, some only findable folded, some absent.
std::vector<QuoteLocate::Mention> makeMentions(const std::string& text, std::mt19937& random) {
  const std::vector<std::size_t> boundaries = orvale::api::unicode::graphemeBoundaries(text);
  const std::size_t characters = boundaries.size() - 1;
  std::vector<QuoteLocate::Mention> mentions;
  for (int m = 0; m < 1000; ++m) {
    const std::size_t from = random() % (characters - 100);
    const std::size_t length = 8 + random() % 60;
    std::string quote = text.substr(boundaries[from], boundaries[from + length] - boundaries[from]);
    if (m % 10 == 9) {
      quote = "absent passage " + std::to_string(m);
    } else if (m % 10 >= 6) {
      quote = orvale::api::unicode::toUpper(quote);  // case differs: only the folded search finds it
    }
    mentions.push_back({"m" + std::to_string(m), std::move(quote)});
  }
  return mentions;
}

struct Fixture {
  std::string text;
  std::vector<QuoteLocate::Mention> mentions;
  Fixture() {
    std::mt19937 random(42);
    text = makeText(1 << 20, random);
    mentions = makeMentions(text, random);
  }
};

const Fixture& fixture() {
  static const Fixture f;
  return f;
}

void BM_IcuGraphemePass(benchmark::State& state) {
  const std::string& text = fixture().text;
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::BreakIterator> it(icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
  for (auto _ : state) {
    UText* utext = utext_openUTF8(nullptr, text.data(), static_cast<int64_t>(text.size()), &status);
    it->setText(utext, status);
    std::size_t count = 0;
    for (int32_t b = it->first(); b != icu::BreakIterator::DONE; b = it->next()) ++count;
    utext_close(utext);
    benchmark::DoNotOptimize(count);
  }
  if (U_FAILURE(status)) state.SkipWithError("ICU failed");
}
BENCHMARK(BM_IcuGraphemePass)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

void BM_QuoteSegments(benchmark::State& state) {
  const Fixture& f = fixture();
  std::size_t marked = 0;
  for (auto _ : state) {
    auto segments = QuoteLocate::segments(f.text, f.mentions);
    marked = 0;
    for (const auto& s : segments) marked += s.mentionId ? 1 : 0;
    benchmark::DoNotOptimize(segments);
  }
  state.counters["marked_segments"] = static_cast<double>(marked);
}
BENCHMARK(BM_QuoteSegments)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

// Compares the medians of the repetitions: the machine may be busy with other work.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs)
      if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median")
        times[run.run_name.function_name] = run.GetAdjustedRealTime();
    ConsoleReporter::ReportRuns(runs);
  }
  std::map<std::string, double> times;
};

double secondsOf(const std::function<void()>& work) {
  const auto start = std::chrono::steady_clock::now();
  work();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// One ICU grapheme pass over `text`, the least a search that counts characters must do.
void graphemePass(const std::string& text) { benchmark::DoNotOptimize(orvale::api::unicode::graphemeCount(text)); }

struct Hostile {
  std::string name;
  std::string text;
  std::vector<QuoteLocate::Mention> mentions;
};

// `count` quotes of 17 to 80 a, then b and a number, over `textBytes` a: every quote shares its
// first 16 bytes with every place of the text and with every other quote.
Hostile sharingTheirStart(std::size_t count, std::size_t textBytes) {
  Hostile h{std::to_string(count) + " quotes of 17-80 a sharing 16 bytes over " + std::to_string(textBytes) + " a",
            std::string(textBytes, 'a'),
            {}};
  for (std::size_t i = 0; i < count; ++i)
    h.mentions.push_back({"m" + std::to_string(i), std::string(17 + i % 64, 'a') + "b" + std::to_string(i)});
  return h;
}

// Cuts each hostile reply into segments once; false when a goal is missed.
bool reportHostile() {
  std::mt19937 random(7);
  std::vector<Hostile> cases;
  cases.push_back(sharingTheirStart(10000, 100000));
  cases.push_back(sharingTheirStart(10000, 1000000));
  cases.push_back(
      {"1 MB of ill-formed bytes (0xFF) and one short quote", std::string(1000000, '\xFF'), {{"m", "quoted"}}});
  Hostile ascii{"3 MB of ASCII prose and 1,000 quotes, a tenth not found verbatim", {}, {}};
  while (ascii.text.size() < 3000000) ascii.text += "Item paid to the scribe for a quire of vellum, 4 d. ";
  for (int m = 0; m < 1000; ++m) {
    const std::size_t from = random() % (ascii.text.size() - 80);
    std::string quote = ascii.text.substr(from, 20 + random() % 60);
    if (m % 10 == 0) quote = orvale::api::unicode::toUpper(quote);
    ascii.mentions.push_back({"m" + std::to_string(m), std::move(quote)});
  }
  cases.push_back(std::move(ascii));

  bool met = true;
  std::vector<std::pair<double, double>> timeAndGiven;
  std::printf("\n== replies built to make the search slow or large\n");
  for (const Hostile& h : cases) {
    std::size_t given = h.text.size();
    for (const auto& m : h.mentions) given += m.id.size() + m.quote.size();
    const double pass = secondsOf([&] { graphemePass(h.text); });
    const std::size_t before = bytesInUse.load();
    peakBytes = before;
    std::size_t segments = 0;
    const double seconds = secondsOf([&] { segments = QuoteLocate::segments(h.text, h.mentions).size(); });
    const double peak = static_cast<double>(peakBytes.load() - before);
    timeAndGiven.emplace_back(seconds, static_cast<double>(given));
    const double memoryRatio = peak / static_cast<double>(given);
    const bool ok = memoryRatio <= 20;
    met &= ok;
    std::printf(
        "%s\n  given %.3f MB, %zu segments: %.3f s, against a grapheme pass %.1f; peak %.1f MB, against the "
        "bytes given %.1f (goal <= 20) %s\n",
        h.name.c_str(), given / 1e6, segments, seconds, seconds / pass, peak / 1e6, memoryRatio, ok ? "met" : "MISSED");
  }
  const double timeGrowth = timeAndGiven[1].first / timeAndGiven[0].first;
  const double givenGrowth = timeAndGiven[1].second / timeAndGiven[0].second;
  const bool linear = timeGrowth <= 2 * givenGrowth;
  met &= linear;
  std::printf(
      "quotes sharing their start, over 1,000,000 a against 100,000 a: time %.1f times for %.1f times the bytes "
      "given, ratio %.2f (goal <= 2) %s\n",
      timeGrowth, givenGrowth, timeGrowth / givenGrowth, linear ? "met" : "MISSED");
  return met;
}

// ASCII prose whose passages are distinct (each sentence numbered), so that any cut is whole
// characters and quotes taken from it are found once.
std::string numberedProse(std::size_t bytes) {
  std::string text;
  for (std::size_t i = 0; text.size() < bytes; ++i)
    text += "Item " + std::to_string(i) + " paid to the scribe for a quire of vellum, 4 d. ";
  text.resize(bytes);
  return text;
}

std::string repeated(std::string_view piece, std::size_t times) {
  std::string out;
  out.reserve(piece.size() * times);
  for (std::size_t i = 0; i < times; ++i) out += piece;
  return out;
}

std::size_t givenBytes(const Hostile& h) {
  std::size_t given = h.text.size();
  for (const auto& m : h.mentions) given += m.id.size() + m.quote.size();
  return given;
}

// Ordinary quotes of the same sizes: prose of the text's length, and passages of it of each
// quote's length.
Hostile ordinaryLike(const Hostile& shape) {
  std::mt19937 random(11);
  Hostile ordinary{"ordinary", numberedProse(shape.text.size()), {}};
  for (const auto& m : shape.mentions) {
    const std::size_t length = std::min(m.quote.size(), ordinary.text.size());
    ordinary.mentions.push_back({m.id, ordinary.text.substr(random() % (ordinary.text.size() - length + 1), length)});
  }
  return ordinary;
}

// Quotes that start with the second part of the text's characters (`unit` without its first
// `lead` bytes), then whole characters: each ends on a character boundary at every place.
// With `sharingTheirStart`, nine more quotes start on a boundary with as many whole characters
// as the longest of them, then Z and a digit: never found, they keep the matches that start on
// a boundary as deep as the text allows, which the others are suffixes of at every place.
Hostile startingInsideCharacters(std::string name, std::string_view unit, std::size_t lead, std::size_t textBytes,
                                 std::size_t quoteBytes, bool sharingTheirStart = false) {
  Hostile h{std::move(name), repeated(unit, textBytes / unit.size()), {}};
  std::size_t bytes = 0, k = 1;
  for (; bytes < quoteBytes; ++k) {
    h.mentions.push_back({"m" + std::to_string(k), std::string(unit.substr(lead)) + repeated(unit, k)});
    bytes += h.mentions.back().quote.size();
  }
  for (int j = 0; sharingTheirStart && j < 9; ++j)
    h.mentions.push_back({"z" + std::to_string(j), repeated(unit, k) + "Z" + std::to_string(j)});
  return h;
}

// The median of three runs: a shape and its ordinary quotes are timed apart, and the machine may
// be busy with other work during one of them.
double segmentSeconds(const Hostile& h) {
  std::array<double, 3> runs{};
  for (double& run : runs)
    run = secondsOf([&] { benchmark::DoNotOptimize(QuoteLocate::segments(h.text, h.mentions)); });
  std::sort(runs.begin(), runs.end());
  return runs[1];
}

// Shapes whose cost once grew with the text times the quotes, or with the quotes' bytes far past
// what the search before the automaton took, or whose memory grew past 20 times the reply.
bool reportShapes() {
  bool met = true;
  std::printf("\n== quotes that start inside characters, long distinct quotes, quotes that compose to more bytes\n");
  const std::vector<Hostile> inside = {
      startingInsideCharacters("1 MB of CR LF, 1 MB of quotes of LF then CR LF pairs", "\r\n", 1, 1000000, 1000000),
      startingInsideCharacters("1 MB of x and U+0301, 1 MB of quotes of U+0301 then those", "x\u0301", 1, 1000000,
                               1000000),
      startingInsideCharacters("2 MB of x and U+0301, 1.9 MB of quotes of U+0301 then those", "x\u0301", 1, 2000000,
                               1900000),
      startingInsideCharacters("2 MB of x and U+0301, 1.9 MB of quotes of U+0301 then those, nine sharing their start",
                               "x\u0301", 1, 2000000, 1900000, true),
      startingInsideCharacters("4 MB of x and U+0301, 4 MB of quotes of U+0301 then those, nine sharing their start",
                               "x\u0301", 1, 4000000, 4000000, true),
      startingInsideCharacters("1 MB of CR LF, 1 MB of quotes of LF then CR LF pairs, nine sharing their start", "\r\n",
                               1, 1000000, 1000000, true),
      startingInsideCharacters(
          "1 MB of Devanagari KA with vowel sign I, 1 MB of quotes of the vowel sign then those, nine sharing their "
          "start",
          "\u0915\u093F", 3, 1000000, 1000000, true),
  };
  for (const Hostile& h : inside) {
    const double seconds = segmentSeconds(h);
    const double ordinary = segmentSeconds(ordinaryLike(h));
    const bool ok = seconds <= 3 * ordinary;
    met &= ok;
    std::printf("%s\n  given %.2f MB: %.3f s, ordinary quotes of the same sizes %.3f s, ratio %.2f (goal <= 3) %s\n",
                h.name.c_str(), givenBytes(h) / 1e6, seconds, ordinary, seconds / ordinary, ok ? "met" : "MISSED");
  }

  struct Distinct {
    std::size_t count, length;
  };
  for (const Distinct d : {Distinct{20000, 1000}, Distinct{200000, 100}}) {
    // Passages of the scholarly prose, cut at character boundaries.
    std::mt19937 random(13);
    Hostile h{
        std::to_string(d.count) + " distinct quotes of about " + std::to_string(d.length) + " bytes over 1 MB of prose",
        fixture().text,
        {}};
    const std::vector<std::size_t> boundaries = orvale::api::unicode::graphemeBoundaries(h.text);
    const std::vector<std::uint32_t> starts(boundaries.begin(), boundaries.end());
    for (std::size_t i = 0; i < d.count; ++i) {
      const auto from =
          std::lower_bound(boundaries.begin(), boundaries.end(), random() % (h.text.size() - 2 * d.length));
      const auto to = std::lower_bound(from, boundaries.end(), *from + d.length);
      h.mentions.push_back({"m" + std::to_string(i), h.text.substr(*from, *to - *from)});
    }
    std::vector<std::string_view> needles;
    for (const auto& m : h.mentions) needles.push_back(m.quote);
    std::size_t foundHere = 0, foundBefore = 0;
    const double seconds = secondsOf([&] {
      for (const auto& f : orvale::api::detail::findFirstAligned(h.text, starts, needles)) foundHere += f ? 1 : 0;
    });
    const double before = secondsOf([&] {
      for (const auto& f : orvale::bench::keyedSearch(h.text, starts, needles)) foundBefore += f ? 1 : 0;
    });
    const double segments = segmentSeconds(h);
    const bool ok = seconds <= before && foundHere == foundBefore;
    met &= ok;
    std::printf(
        "%s\n  search %.3f s, the keyed search before the automaton %.3f s, ratio %.2f (goal <= 1), %zu found by "
        "both %s; cut into segments %.3f s\n",
        h.name.c_str(), seconds, before, seconds / before, foundHere, foundHere == foundBefore ? "alike" : "DIFFER",
        segments);
  }

  // U+1D160 to U+1D164 are not composed: canonical composition spells each in three code points,
  // 12 bytes for 4.
  std::mt19937 random(17);
  Hostile notes{"0.7 MB of quotes of U+1D160-U+1D164 over 0.1 MB of prose", numberedProse(100000), {}};
  const std::vector<std::string> symbols = {"\U0001D160", "\U0001D161", "\U0001D162", "\U0001D163", "\U0001D164"};
  for (int m = 0; m < 3000; ++m) {
    std::string quote;
    for (int c = 0; c < 60; ++c) quote += symbols[random() % symbols.size()];
    notes.mentions.push_back({"m" + std::to_string(m), std::move(quote)});
  }
  const std::size_t inUse = bytesInUse.load();
  peakBytes = inUse;
  const double seconds = segmentSeconds(notes);
  const double peak = static_cast<double>(peakBytes.load() - inUse);
  const double ratio = peak / static_cast<double>(givenBytes(notes));
  const bool ok = ratio <= 20;
  met &= ok;
  std::printf("%s\n  given %.2f MB: %.3f s; peak %.1f MB, against the bytes given %.1f (goal <= 20) %s\n",
              notes.name.c_str(), givenBytes(notes) / 1e6, seconds, peak / 1e6, ratio, ok ? "met" : "MISSED");
  return met;
}

}  // namespace

int main(int argc, char** argv) {
  orvale::bench::initializeBenchmarks(argc, argv);
  std::printf("text: %zu bytes, %zu mentions\n", fixture().text.size(), fixture().mentions.size());
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  const double icu = reporter.times["BM_IcuGraphemePass"], quotes = reporter.times["BM_QuoteSegments"];
  const bool ordinaryMet = icu > 0 && quotes > 0 && quotes / icu <= 3;
  if (icu > 0 && quotes > 0)
    std::printf("quote location / ICU grapheme pass = %.2f (goal <= 3) %s\n", quotes / icu,
                ordinaryMet ? "met" : "MISSED");
  const bool hostileMet = reportHostile();
  const bool met = reportShapes() && hostileMet && ordinaryMet;
  benchmark::Shutdown();
  return met ? 0 : 1;
}
