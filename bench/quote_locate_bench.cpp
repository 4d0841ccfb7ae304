// Quote location over a 1 MB text with 1,000 quotes, against one ICU grapheme pass over the
// same text (the least any character-counting search must do). Prints the ratio; goal <= 3.
// Then replies built to make a search slow or large, each cut into segments once: quotes that
// share their first bytes with each other and with every place of the text, a text of ill-formed
// bytes, a long ASCII text. For each, the time against one grapheme pass over its text, and the
// peak of the bytes allocated against the bytes given, the text and the mentions (goal: at most
// 20); for the quotes sharing their start over ten times the text, how the time grows against how
// the bytes given grow (goal: at most twice as fast, near linear).

#include <benchmark/benchmark.h>
#include <unicode/brkiter.h>
#include <unicode/utext.h>

#include <malloc.h>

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

#include "arguments.hpp"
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

}  // namespace

int main(int argc, char** argv) {
  orvale::bench::initializeBenchmarks(argc, argv);
  std::printf("text: %zu bytes, %zu mentions\n", fixture().text.size(), fixture().mentions.size());
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  const double icu = reporter.times["BM_IcuGraphemePass"], quotes = reporter.times["BM_QuoteSegments"];
  if (icu > 0 && quotes > 0) std::printf("quote location / ICU grapheme pass = %.2f (goal <= 3)\n", quotes / icu);
  const bool met = reportHostile();
  benchmark::Shutdown();
  return met ? 0 : 1;
}
