// Quote location over a 1 MB text with 1,000 quotes, against one ICU grapheme pass over the
// same text (the least any character-counting search must do). Prints the ratio; goal <= 3.

#include <benchmark/benchmark.h>
#include <unicode/brkiter.h>
#include <unicode/utext.h>

#include <cstdio>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "arguments.hpp"
#include "orvale/api/quote_locate.hpp"
#include "orvale/api/unicode.hpp"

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

}  // namespace

int main(int argc, char** argv) {
  orvale::bench::initializeBenchmarks(argc, argv);
  std::printf("text: %zu bytes, %zu mentions\n", fixture().text.size(), fixture().mentions.size());
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  const double icu = reporter.times["BM_IcuGraphemePass"], quotes = reporter.times["BM_QuoteSegments"];
  if (icu > 0 && quotes > 0) std::printf("quote location / ICU grapheme pass = %.2f (goal <= 3)\n", quotes / icu);
  benchmark::Shutdown();
  return 0;
}
