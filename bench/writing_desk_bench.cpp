// Decoding a large writing desk (2,000 passages, 2,000 earlier works) with the coding kit,
// against nlohmann's bare parse of the same bytes.

#include "orvale/api/json_coding.hpp"
#include "orvale/api/writing_desk_models.hpp"
#include "ratio_reporter.hpp"

namespace {

using namespace orvale::api;

// Builds one passage from its index alone, so the same i always yields the same object. The modulo
// terms make keys, titles, years and pages repeat: i = 301 gives itemKey "ITEM1", year "1801",
// page 301, pageLabel "f. 1r" and score 0.26.
OrderedJson deskPassage(int i) {
  OrderedJson passage = {{"chunkId", "chunk-" + std::to_string(i)},
                         {"itemKey", "ITEM" + std::to_string(i % 300)},
                         {"attachmentKey", "ATT" + std::to_string(i % 300)},
                         {"title", "Letters and papers of the parish, volume " + std::to_string(i % 97)},
                         {"creators", "Doe, J.; Roe, R."},
                         {"year", std::to_string(1500 + i % 400)},
                         {"page", i % 600},
                         {"pageLabel", "f. " + std::to_string(i % 300) + "r"},
                         {"text",
                          "The abbot granted the mill and its pond to the brethren, witnessed by the reeve "
                          "and the priest of the parish, in the year of the great flood."},
                         {"section", "Grants"},
                         {"score", 0.25 + (i % 50) / 100.0},
                         {"reasons", {"topic", "same work"}}};
  // Only even indexes carry an excerpt. Because deskReply puts even indexes in the section list
  // and odd ones in the library list, every section passage has an excerpt and no library passage
  // does.
  if (i % 2 == 0) passage["excerpt"] = {{"start", 4}, {"end", 40}, {"text", "granted the mill and its pond"}};
  return passage;
}

OrderedJson deskEarlier(int i) {
  // There are nine kinds, picked by i % 9, so each kind appears; i = 10 gives "plan_note".
  static const char* kinds[] = {"synopsis", "plan_note", "pin",      "ask_turn", "analysis_unit",
                                "entity",   "digest",    "document", "synthesis"};
  OrderedJson locator = {{"documentId", "doc-1"}, {"nodeId", "node-" + std::to_string(i % 40)}};
  // The locator fields are optional: page is set on every third index and itemKey on every fifth.
  // So i = 15 has both, i = 3 has only page and i = 1 has neither.
  if (i % 3 == 0) locator["page"] = i % 500;
  if (i % 5 == 0) locator["itemKey"] = "ITEM" + std::to_string(i % 300);
  return {{"id", "earlier-" + std::to_string(i)},
          {"kind", kinds[i % 9]},
          {"originId", "origin-" + std::to_string(i)},
          {"title", "Earlier thoughts on the mill, " + std::to_string(i)},
          {"text", "Compare the witness lists of the two grants; the reeve appears in both."},
          {"itemKeys", {"ITEM" + std::to_string(i % 300), "ITEM" + std::to_string((i + 1) % 300)}},
          {"locator", locator},
          {"madeAt", "2026-01-02T03:04:05Z"},
          {"score", 0.5 + (i % 40) / 100.0},
          {"reasons", {"same node", "cites the item"}}};
}

// Builds the reply text once, on the first call, through a function-local static initialised by a
// lambda. Both benchmarks then read the same string, and building it stays outside their timed
// loops.
const std::string& deskReply() {
  static const std::string text = [] {
    OrderedJson section = OrderedJson::array(), library = OrderedJson::array();
    // Even indexes go to the section list and odd ones to the library list, 1,000 in each.
    for (int i = 0; i < 2000; ++i) (i % 2 ? library : section).push_back(deskPassage(i));
    OrderedJson earlier = OrderedJson::array(), analysis = OrderedJson::array();
    // Indexes with i % 4 == 3 go to analysis, which gives 500 there and 1,500 in earlier.
    for (int i = 0; i < 2000; ++i) (i % 4 == 3 ? analysis : earlier).push_back(deskEarlier(i));
    // OrderedJson keeps insertion order, so dump writes the keys in the order listed here, as
    // compact text with no indentation.
    return OrderedJson{{"context",
                        {{"documentId", "doc-1"},
                         {"nodeId", "node-1"},
                         {"title", "Grants"},
                         {"synopsis", "Who gave what"},
                         {"selection", ""},
                         {"hasWriting", true}}},
                       {"planNotes", {{{"id", "p1"}, {"text", "Start with the abbey."}}}},
                       {"works", OrderedJson::array()},
                       {"sectionPassages", section},
                       {"annotations", OrderedJson::array()},
                       {"libraryPassages", library},
                       {"coverage", {{"indexed", 40}, {"indexable", 42}, {"pending", 2}}},
                       {"earlier", earlier},
                       {"analysis", analysis}}
        .dump();
  }();
  return text;
}

void BM_DeskNlohmannParse(benchmark::State& state) {
  const auto& text = deskReply();
  // The baseline is a bare parse into a generic tree; DoNotOptimize keeps each result from being
  // optimised away.
  for (auto _ : state) benchmark::DoNotOptimize(Json::parse(text));
  // Iterations times the reply size gives throughput over the same bytes for both benchmarks.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_DeskNlohmannParse)->Unit(benchmark::kMillisecond);

void BM_WritingDeskDecode(benchmark::State& state) {
  const auto& text = deskReply();
  // This decodes the same text into the model; its time over the bare parse is the ratio checked
  // in main.
  for (auto _ : state) benchmark::DoNotOptimize(decodeJSON<WritingDesk>(text));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_WritingDeskDecode)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  // Passes one comparison to runAndPrintRatios: the decode benchmark over the parse benchmark,
  // with the goal "<= 2.5" given as text.
  return orvale::bench::runAndPrintRatios(argc, argv,
                                          {{"writing desk decode / nlohmann parse (2,000 passages, 2,000 earlier)",
                                            "BM_WritingDeskDecode", "BM_DeskNlohmannParse", "<= 2.5"}});
}
