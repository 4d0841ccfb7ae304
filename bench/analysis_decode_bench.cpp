// Decoding the largest analysis replies with the coding kit, against nlohmann's bare parse of the
// same bytes: an item's findings with 20,000 mentions, and a corpus network of 10,000 entities and
// 50,000 edges.

#include "orvale/api/analysis.hpp"
#include "orvale/api/json_coding.hpp"
#include "ratio_reporter.hpp"

namespace {

using namespace orvale::api;

// Odd i add "corpusMentions" (i % 11) and even i leave it out, so half the entities lack that
// field. "kind" is "place" only when i % 3 is 0: entity 3 is a place, entity 4 a person.
OrderedJson benchEntity(int i) {
  OrderedJson e = {{"id", "ent-" + std::to_string(i)},
                   {"name", "Entity number " + std::to_string(i)},
                   {"kind", i % 3 ? "person" : "place"},
                   {"aliases", {"E" + std::to_string(i)}},
                   {"mentions", i % 17}};
  if (i % 2) e["corpusMentions"] = i % 11;
  return e;
}

OrderedJson benchUnit(int i) {
  return {
      {"id", "unit-" + std::to_string(i)},
      {"label", "Letter " + std::to_string(i)},
      {"summary", "A letter about the engine and its notes."},
      {"unitType", "letter"},
      {"date", {{"text", "May 1843"}, {"earliest", "1843-05-01"}, {"latest", "1843-05-31"}, {"precision", "month"}}},
      {"place", "London"},
      {"itemKey", "K" + std::to_string(i)},
      {"pageStart", i},
      {"pageEnd", i + 2}};
}

// Built on the first call and kept in a function-local static, so every timed iteration reads the
// same bytes and building the reply is never timed. Mention i points at entity i % 2,000 and unit
// i % 200: mention 2,345 names ent-345 and unit-145, so each of those ids exists in the same
// reply.
const std::string& payloadReply() {
  static const std::string text = [] {
    OrderedJson units = OrderedJson::array(), entities = OrderedJson::array(), mentions = OrderedJson::array();
    for (int i = 0; i < 200; ++i) units.push_back(benchUnit(i));
    for (int i = 0; i < 2'000; ++i) entities.push_back(benchEntity(i));
    for (int i = 0; i < 20'000; ++i) {
      OrderedJson m = {{"id", "men-" + std::to_string(i)},
                       {"entityId", "ent-" + std::to_string(i % 2'000)},
                       {"unitId", "unit-" + std::to_string(i % 200)},
                       {"nameAsWritten", "Mrs. Lovelace"},
                       {"role", "recipient"},
                       {"quote", "my dear Mrs. Lovelace, the notes arrived"},
                       {"note", ""},
                       {"verified", i % 2 == 0},
                       {"confidence", 0.75},
                       {"charStart", i * 10},
                       {"charEnd", i * 10 + 12}};
      // The optional fields come at different rates so the decoder meets both present and absent
      // members: "page" on every 4th mention, a nested "unit" on every 10th, "status" on every
      // 3rd. Mention 0 has all three, and mention 12 has "page" and "status".
      if (i % 4 == 0) m["page"] = i % 300;
      if (i % 10 == 0) m["unit"] = benchUnit(i % 200);
      if (i % 3 == 0) m["status"] = "accepted";
      mentions.push_back(std::move(m));
    }
    OrderedJson run = {{"id", "run-1"}, {"state", "done"}, {"progress", 1.0}, {"error", ""}};
    return OrderedJson{{"run", run}, {"units", units}, {"entities", entities}, {"mentions", mentions}}.dump();
  }();
  return text;
}

// Also built once and kept. Edge i runs from entity i % 10,000 to entity (7i + 1) % 10,000: edge
// 10,001 runs from ent-1 to ent-8. So every node is the source of five edges, every target id
// names an existing node, and weights run from 1 to 9.
const std::string& networkReply() {
  static const std::string text = [] {
    OrderedJson nodes = OrderedJson::array(), edges = OrderedJson::array();
    for (int i = 0; i < 10'000; ++i) nodes.push_back(benchEntity(i));
    for (int i = 0; i < 50'000; ++i)
      edges.push_back({{"source", "ent-" + std::to_string(i % 10'000)},
                       {"target", "ent-" + std::to_string((i * 7 + 1) % 10'000)},
                       {"relType", "corresponds with"},
                       {"detail", ""},
                       {"weight", i % 9 + 1},
                       {"evidence", {"men-" + std::to_string(i)}}});
    return OrderedJson{{"nodes", nodes}, {"edges", edges}, {"truncated", false}}.dump();
  }();
  return text;
}

// The reply function is a template argument, so one body serves both replies. DoNotOptimize keeps
// the parsed tree, so the parse cannot be dropped. The bytes processed are iterations times the
// reply's size, so the report also gives throughput.
template <const std::string& (*Reply)()>
void BM_AnalysisNlohmannParse(benchmark::State& state) {
  const auto& text = Reply();
  for (auto _ : state) benchmark::DoNotOptimize(Json::parse(text));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

// Times decodeJSON<T> on the same bytes that the bare parse beside it reads, so the two times can
// be compared as a ratio.
template <class T, const std::string& (*Reply)()>
void BM_AnalysisDecode(benchmark::State& state) {
  const auto& text = Reply();
  for (auto _ : state) benchmark::DoNotOptimize(decodeJSON<T>(text));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

// These names are the ones that main's ratios refer to; renaming one here without renaming it
// there breaks that pairing.
BENCHMARK(BM_AnalysisNlohmannParse<payloadReply>)->Name("ParsePayload")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AnalysisDecode<AnalysisPayload, payloadReply>)->Name("DecodePayload")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AnalysisNlohmannParse<networkReply>)->Name("ParseNetwork")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AnalysisDecode<CorpusNetwork, networkReply>)->Name("DecodeNetwork")->Unit(benchmark::kMillisecond);

}  // namespace

// Each ratio gives its label, the benchmark on top, the benchmark it is divided by, and its goal.
// Decoding may take at most 2.5 times the bare parse of the same reply.
int main(int argc, char** argv) {
  return orvale::bench::runAndPrintRatios(
      argc, argv,
      {{"AnalysisPayload decode / nlohmann parse (20,000 mentions)", "DecodePayload", "ParsePayload", "<= 2.5"},
       {"CorpusNetwork decode / nlohmann parse (10,000 nodes, 50,000 edges)", "DecodeNetwork", "ParseNetwork",
        "<= 2.5"}});
}
