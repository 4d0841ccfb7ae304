// Decoding a large search page whose items list their authors (the fallback path) and a large
// citation graph, each against nlohmann's bare parse of the same bytes in the same run.

#include "orvale/api/json_coding.hpp"
#include "orvale/api/library_graph.hpp"
#include "orvale/api/library_item_models.hpp"
#include "ratio_reporter.hpp"

namespace {

using namespace orvale::api;

// Builds the page once, on the first call, and keeps it for the whole run. Items are appended
// until their dumped sizes reach 5,000,000 bytes, so the page ends a little over 5 MB whatever one
// item's size turns out to be.
const std::string& searchPage() {
  static const std::string text = [] {
    OrderedJson items = OrderedJson::array();
    std::size_t size = 0;
    // The loop stops on the accumulated size, not on a count of items.
    for (int i = 0; size < 5'000'000; ++i) {
      // Keys start at 10,000,000, so every key has the same width: i = 0 gives "K10000000". Items
      // 0, 3, 6 and so on are journal articles and the rest are books. Only every fifth item (T0,
      // T5, T10, ...) has a non-empty estcId.
      OrderedJson item = {{"key", "K" + std::to_string(10'000'000 + i)},
                          {"itemType", i % 3 ? "book" : "journalArticle"},
                          {"title", "Letters and papers of the parish, volume " + std::to_string(i % 97)},
                          {"date", std::to_string(1500 + i % 500)},
                          {"creators", {{{"creatorType", "author"}, {"lastName", "Anon."}}}},
                          {"authors", {"Anon.", "Scribe B", "Hand " + std::to_string(i % 12)}},
                          {"collections", {"COLL2345", "COLL6789"}},
                          {"tags", {"charter", "latin"}},
                          {"estcId", i % 5 ? OrderedJson("") : OrderedJson("T" + std::to_string(i))}};
      // The extra byte per item accounts for the comma that separates array elements in the final
      // dump.
      size += item.dump().size() + 1;
      items.push_back(std::move(item));
    }
    // count and total are both the item count and start is 0, so this one page holds the whole
    // result.
    return OrderedJson{{"count", items.size()}, {"start", 0}, {"total", items.size()}, {"items", items}}.dump();
  }();
  return text;
}

// Builds a star-shaped graph once. Node N10000000 (i = 0) is the only seed and the only node at
// distance 0. Every other node sits at distance 1 and has one edge from the seed, giving 19,999
// edges.
const std::string& graph() {
  static const std::string text = [] {
    OrderedJson nodes = OrderedJson::array(), edges = OrderedJson::array();
    for (int i = 0; i < 20'000; ++i) {
      const std::string key = "N" + std::to_string(10'000'000 + i);
      nodes.push_back({{"key", key},
                       {"title", "A work cited in the library, number " + std::to_string(i)},
                       {"creators", "Anon.; Scribe B"},
                       {"authors", {"Anon.", "Scribe B"}},
                       {"year", std::to_string(1600 + i % 300)},
                       {"itemType", "book"},
                       {"distance", i == 0 ? 0 : 1},
                       {"degree", i % 17},
                       {"shownDegree", i % 5},
                       {"scanned", i % 2 == 0},
                       {"seed", i == 0}});
      // The seed gets no edge to itself, which is why the edge count is one less than the node
      // count.
      if (i > 0) edges.push_back({{"source", "N10000000"}, {"target", key}, {"matchedOn", "doi"}, {"citations", 1}});
    }
    // library.links is 19,999, the same as the number of edges built above.
    return OrderedJson{{"mode", "items"},
                       {"seeds", {"N10000000"}},
                       {"nodes", nodes},
                       {"edges", edges},
                       {"truncated", false},
                       {"hiddenNodes", 0},
                       {"library", {{"links", 19'999}, {"citingWorks", 1}}}}
        .dump();
  }();
  return text;
}

void BM_SearchPageParse(benchmark::State& state) {
  const auto& text = searchPage();  // built before the clock runs
  // DoNotOptimize keeps each parsed result alive, so the parse cannot be dropped as unused work.
  for (auto _ : state) benchmark::DoNotOptimize(Json::parse(text));
}
BENCHMARK(BM_SearchPageParse)->Unit(benchmark::kMillisecond);

void BM_SearchPageDecode(benchmark::State& state) {
  const auto& text = searchPage();
  // Reads the same bytes as the parse benchmark above, so the two times can be compared directly.
  for (auto _ : state) benchmark::DoNotOptimize(decodeJSON<LibrarySearchReply>(text));
}
BENCHMARK(BM_SearchPageDecode)->Unit(benchmark::kMillisecond);

void BM_GraphParse(benchmark::State& state) {
  const auto& text = graph();
  for (auto _ : state) benchmark::DoNotOptimize(Json::parse(text));
}
BENCHMARK(BM_GraphParse)->Unit(benchmark::kMillisecond);

void BM_GraphDecode(benchmark::State& state) {
  const auto& text = graph();
  for (auto _ : state) benchmark::DoNotOptimize(decodeJSON<LibraryGraph>(text));
}
BENCHMARK(BM_GraphDecode)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  // Each entry gives a label, the decode benchmark, the parse benchmark it is measured against,
  // and a goal for their ratio.
  return orvale::bench::runAndPrintRatios(
      argc, argv,
      {{"search page decode / nlohmann parse (5 MB, authors fallback)", "BM_SearchPageDecode", "BM_SearchPageParse",
        "<= 2.5"},
       {"graph decode / nlohmann parse (20,000 nodes)", "BM_GraphDecode", "BM_GraphParse", "<= 2.5"}});
}
