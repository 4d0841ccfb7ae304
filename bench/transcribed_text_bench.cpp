// Transcribed text: the layout and segments of a long annotated page against one grapheme pass
// over the same text; the reading blocks of a large transcription against decoding every line's
// text and id to code points once; and formatting 10,000 and 20,000 page locators side by side.

#include <random>

#include "orvale/api/annotated_text.hpp"
#include "orvale/api/transcription_citation.hpp"
#include "orvale/api/transcription_reading.hpp"
#include "orvale/api/unicode.hpp"
#include "ratio_reporter.hpp"

namespace {

using namespace orvale::api;

// About 200,000 characters of prose in lines of varied length, folio lines and blank lines.
const std::string& annotatedPage() {
  // Built once, on the first call, and shared by both annotated benchmarks, so generating it is
  // never timed; the fixed seed 5 gives the same text on every run.
  static const std::string text = [] {
    std::mt19937 random(5);
    const std::vector<std::string> words = {"dominus",   "noster", "e\u0301glise", "\u00E6tas", "in",
                                            "principio", "verbum", "et",           "caritas",   "\u00DFtra\u00DFe"};
    std::string out;
    std::size_t characters = 0;
    while (characters < 200'000) {
      // kind runs from 0 to 19: 0 makes a line holding only a number below 400, 1 leaves the line
      // blank, and 2 to 19 make a line of 4 to 13 words, so about one line in twenty is each of
      // the first two kinds.
      const int kind = static_cast<int>(random() % 20);
      std::string line;
      if (kind == 0) {
        line = std::to_string(random() % 400);
      } else if (kind > 1) {
        const int count = 4 + static_cast<int>(random() % 10);
        for (int i = 0; i < count; ++i) line += (i ? " " : "") + words[random() % words.size()];
      }
      // The target counts graphemes rather than bytes, plus one for the newline. The loop stops
      // only after the line that crosses 200,000, so the text can run past it by up to one line.
      characters += unicode::graphemeCount(line) + 1;
      out += line + "\n";
    }
    return out;
  }();
  return text;
}

const std::vector<PlacedMention>& pageMentions() {
  static const std::vector<PlacedMention> mentions = [] {
    std::mt19937 random(6);
    // n is the page's length in graphemes, and the mention positions below are drawn in that same
    // unit.
    const auto n = static_cast<std::int64_t>(unicode::graphemeCount(annotatedPage()));
    std::vector<PlacedMention> out;
    for (int i = 0; i < 10'000; ++i) {
      // start falls in 0 to n - 41 and the end is start + 1 to start + 40, so each mention is at
      // least one grapheme long and ends at n - 1 at most. This needs n > 40, which the
      // 200,000-character page gives.
      const std::int64_t start = static_cast<std::int64_t>(random() % static_cast<std::uint64_t>(n - 40));
      out.push_back({"m" + std::to_string(i), start, start + 1 + static_cast<std::int64_t>(random() % 40)});
    }
    return out;
  }();
  return mentions;
}

void BM_AnnotatedGraphemePass(benchmark::State& state) {
  const auto& text = annotatedPage();
  // The floor of the first ratio: a single boundary pass over the same text, with nothing else
  // done.
  for (auto _ : state) benchmark::DoNotOptimize(unicode::graphemeBoundaries(text));
}
BENCHMARK(BM_AnnotatedGraphemePass)->Unit(benchmark::kMillisecond);

void BM_AnnotatedLayoutAndSegments(benchmark::State& state) {
  const auto& text = annotatedPage();
  const auto& mentions = pageMentions();
  for (auto _ : state) {
    // layout runs inside the timed loop, so the measured cost covers both calls; segments takes
    // the spans that layout just returned.
    auto spans = AnnotatedText::layout(text);
    benchmark::DoNotOptimize(AnnotatedText::segments(text, mentions, spans));
  }
}
BENCHMARK(BM_AnnotatedLayoutAndSegments)->Unit(benchmark::kMillisecond);

// 1,000 pages of 40 lines, five marks per line.
const std::vector<TranscriptionPage>& readingPages() {
  // 1,000 pages of 40 lines give 40,000 lines and 200,000 annotations, with the fixed seed 8.
  static const std::vector<TranscriptionPage> pages = [] {
    std::mt19937 random(8);
    const std::vector<std::string> types = {"MainZone", "MarginTextZone", "NumberingZone", "RunningTitleZone"};
    std::vector<TranscriptionPage> out;
    for (int p = 0; p < 1000; ++p) {
      TranscriptionPage page;
      page.canvas = p;
      for (int l = 0; l < 40; ++l) {
        TranscriptionLine line;
        line.id = "p" + std::to_string(p) + "-l" + std::to_string(l);
        line.order = l;
        line.column = l % 2;
        line.text = "In principio erat verbum, et verbum erat apud d\u00F1m, et deus erat verbum.";
        line.boundary = {{10, 20.0 * (40 - l)}, {400, 20.0 * (40 - l) + 5}};
        for (int m = 0; m < 5; ++m) {
          // start runs from 0 to 59 and end = start + 8, so annotations cover 0–8 at least and
          // 59–67 at most.
          const auto start = static_cast<std::int64_t>(random() % 60);
          // Even m (0, 2, 4) gives a note and odd m a type, each with a type id drawn from the
          // four zones.
          line.annotations.push_back({.id = "a" + std::to_string(m),
                                      .kind = m % 2 ? "type" : "note",
                                      .reading = "diplomatic",
                                      .start = start,
                                      .end = start + 8,
                                      .typeId = types[random() % types.size()],
                                      .source = "user",
                                      .needsReview = std::nullopt});
        }
        page.lines.push_back(std::move(line));
      }
      out.push_back(std::move(page));
    }
    return out;
  }();
  return pages;
}

void BM_ReadingDecodeToCodePoints(benchmark::State& state) {
  const auto& pages = readingPages();
  // scratch is cleared, not rebuilt, for each string, so it keeps its capacity and allocations
  // stop counting after the first iterations.
  std::u32string scratch;
  for (auto _ : state) {
    std::size_t total = 0;
    for (const auto& page : pages)
      for (const auto& line : page.lines)
        for (const std::string* text : {&line.text, &line.id}) {
          scratch.clear();
          // The loop has no increment of its own: it depends on nextCodePoint moving `at` past
          // each code point it returns.
          for (std::size_t at = 0; at < text->size();) scratch.push_back(unicode::nextCodePoint(*text, at));
          // The sum is passed to DoNotOptimize so the decoding cannot be dropped as unused.
          total += scratch.size();
        }
    benchmark::DoNotOptimize(total);
  }
}
BENCHMARK(BM_ReadingDecodeToCodePoints)->Unit(benchmark::kMillisecond);

void BM_ReadingBlocks(benchmark::State& state) {
  const auto& pages = readingPages();
  std::vector<std::int64_t> canvases;
  // Canvases 0 to 999 match the page.canvas values set above, so every page is asked for.
  for (std::int64_t i = 0; i < 1000; ++i) canvases.push_back(i);
  const std::set<std::string> visible{"MarginTextZone"};
  // The lambda gives each canvas number its label as plain decimal text.
  for (auto _ : state)
    benchmark::DoNotOptimize(TranscriptionReader::blocks(pages, canvases, TranscriptionReadingStyle::diplomatic,
                                                         visible, [](std::int64_t c) { return std::to_string(c); }));
}
BENCHMARK(BM_ReadingBlocks)->Unit(benchmark::kMillisecond);

std::vector<PageLocator> locators(std::size_t count) {
  std::mt19937 random(9);
  std::vector<PageLocator> out;
  for (std::size_t i = 0; i < count; ++i) {
    // Pairs of i share a number: i = 0 and 1 give 1, and i = 2 and 3 give 2.
    const std::size_t n = i / 2 + 1;
    // One of four locator shapes, picked at random: a number with r for even i and v for odd i
    // plus an index; a "p. n" label with an index; an "f. nr" label with two strings; or "A" with
    // i mod 50 and nothing else.
    switch (random() % 4) {
      case 0: out.push_back({std::to_string(n) + (i % 2 ? "v" : "r"), static_cast<std::int64_t>(i), {}, {}}); break;
      case 1: out.push_back({"p. " + std::to_string(n), static_cast<std::int64_t>(i), {}, {}}); break;
      case 2: out.push_back({"f. " + std::to_string(n) + "r", {}, std::string("folio"), std::string("s1")}); break;
      default: out.push_back({"A" + std::to_string(i % 50), {}, {}, {}}); break;
    }
  }
  return out;
}

void BM_FormatLocators(benchmark::State& state) {
  // The input is built outside the timed loop. With the same seed 9, the 20,000 list begins with
  // exactly the 10,000 list.
  const auto input = locators(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(TranscriptionCitation::formatLocators(input));
}
// Linear growth would give a ratio of 2 between the two sizes; the goal in main allows 2.3.
BENCHMARK(BM_FormatLocators)->Arg(10'000)->Arg(20'000)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  // Each entry is a label, the measured benchmark, the one it is divided by, and the goal for that
  // ratio.
  return orvale::bench::runAndPrintRatios(
      argc, argv,
      {{"layout + segments / grapheme pass (200,000 characters, 10,000 mentions)", "BM_AnnotatedLayoutAndSegments",
        "BM_AnnotatedGraphemePass", "<= 5"},
       {"blocks / decoding text and ids to code points (1,000 pages x 40 lines)", "BM_ReadingBlocks",
        "BM_ReadingDecodeToCodePoints", "<= 5"},
       {"formatLocators 20,000 / 10,000", "BM_FormatLocators/20000", "BM_FormatLocators/10000", "<= 2.3"}});
}
