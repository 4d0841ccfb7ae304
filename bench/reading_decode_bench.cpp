// Decoding a reading document of 5,000 blocks whose spans nest three deep, with the analysis
// overlay, against nlohmann's bare parse of the same bytes.

#include "orvale/api/json_coding.hpp"
#include "orvale/api/reading.hpp"
#include "ratio_reporter.hpp"

namespace {

using namespace orvale::api;

// Builds one span tree three levels deep: depth 0 is a labelled "mention", depths 1 and 2 are
// "em", and depths 0 and 1 each hold the next level plus a plain text span, so every block carries
// three nested spans and two plain ones.
OrderedJson readingBenchSpan(int i, int depth) {
  OrderedJson span = {{"kind", depth == 0 ? "mention" : "em"}, {"text", "word " + std::to_string(i) + " "}};
  // Labels repeat every 300 blocks, e.g. block 301 gets "Entity 1".
  if (depth == 0) span["label"] = "Entity " + std::to_string(i % 300);
  if (depth < 2) span["children"] = {readingBenchSpan(i, depth + 1), {{"text", "and more text"}}};
  return span;
}

const std::string& readingDocumentReply() {
  // Built once in a static, so the document's construction never counts in either benchmark's
  // timed loop, whichever runs first.
  static const std::string text = [] {
    OrderedJson blocks = OrderedJson::array(), contents = OrderedJson::array();
    for (int i = 0; i < 5'000; ++i) {
      OrderedJson block = {{"id", "b" + std::to_string(i)},
                           {"text", "This paragraph names word " + std::to_string(i) + " and more text."},
                           {"inlines", {{{"text", "This paragraph names "}}, readingBenchSpan(i, 0), {{"text", "."}}}},
                           {"page", std::to_string(i / 20 + 1)}};
      // Half the blocks leave their kind, depth and canvas to the defaults.
      if (i % 2) {
        // Only odd blocks reach here; every 40th one, i = 1, 41, 81 and so on, is a heading.
        block["kind"] = i % 40 == 1 ? "h2" : "p";
        block["depth"] = i % 3;
        // Canvas i / 20 is one less than the page string, e.g. block 45 is page "3" on canvas 2.
        block["canvas"] = i / 20;
        block["offset"] = i * 60;
      }
      blocks.push_back(std::move(block));
      // Every 100th block opens a section, giving 50 contents entries that point at "b0", "b100"
      // and so on.
      if (i % 100 == 0)
        contents.push_back({{"id", "b" + std::to_string(i)},
                            {"title", "Section " + std::to_string(i / 100)},
                            {"index", i},
                            {"depth", 1}});
    }
    // Mention i covers characters i * 60 to i * 60 + 6.
    OrderedJson mentions = OrderedJson::array();
    for (int i = 0; i < 300; ++i)
      mentions.push_back({{"id", "m" + std::to_string(i)},
                          {"entityId", "e" + std::to_string(i)},
                          {"unitId", "u1"},
                          {"nameAsWritten", "Entity"},
                          {"role", "named"},
                          {"quote", "word"},
                          {"note", ""},
                          {"verified", true},
                          {"confidence", 0.9},
                          {"charStart", i * 60},
                          {"charEnd", i * 60 + 6}});
    // Offset 0 with hasMore false makes the reply one complete page of the document.
    return OrderedJson{{"itemKey", "K1"},
                       {"title", "A long letter"},
                       {"source", {{"kind", "attachment"}, {"filename", "letter.pdf"}, {"ocr", true}}},
                       {"contents", contents},
                       {"blocks", blocks},
                       {"offset", 0},
                       {"hasMore", false},
                       {"stale", false},
                       {"mentions", mentions}}
        .dump();
  }();
  return text;
}

void BM_ReadingNlohmannParse(benchmark::State& state) {
  const auto& text = readingDocumentReply();
  // DoNotOptimize keeps the parsed value from being discarded unused.
  for (auto _ : state) benchmark::DoNotOptimize(Json::parse(text));
  // Gives the table a bytes-per-second column over the same text for both benchmarks.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

void BM_ReadingDecode(benchmark::State& state) {
  const auto& text = readingDocumentReply();
  for (auto _ : state) benchmark::DoNotOptimize(decodeJSON<ReadingDocument>(text));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

// These names must match those in main's ratio, or the ratio is skipped.
BENCHMARK(BM_ReadingNlohmannParse)->Name("ParseReadingDocument")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadingDecode)->Name("DecodeReadingDocument")->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  // The goal is only printed; the exit status stays 0 whether it is met or not.
  return orvale::bench::runAndPrintRatios(argc, argv,
                                          {{"ReadingDocument decode / nlohmann parse (5,000 blocks, spans three deep)",
                                            "DecodeReadingDocument", "ParseReadingDocument", "<= 2.5"}});
}
