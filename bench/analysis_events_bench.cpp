// Decoding the events of a corpus, 50,000 of them, against nlohmann's bare parse of the same
// bytes. Half the events leave their date, verification, origin and status to the defaults, and
// the reply leaves "total" and "undated" to be counted.

#include "orvale/api/analysis.hpp"
#include "orvale/api/json_coding.hpp"
#include "ratio_reporter.hpp"

namespace {

using namespace orvale::api;

// Odd i carry a date, a place entity with coordinates, character offsets, a page, a verification
// flag, an origin and a status. Even i carry none of these, and their "verified" is written as
// null rather than left out. Status is "rejected" only when i % 7 is 0 (event 7), and verified is
// true when i % 3 is 0 (event 3).
OrderedJson eventsBenchEvent(int i) {
  OrderedJson e = {{"id", "evt-" + std::to_string(i)},
                   {"itemKey", "K" + std::to_string(i % 400)},
                   {"unitId", "unit-" + std::to_string(i % 2'000)},
                   {"unit", i % 5},
                   {"label", "Letter sent to the printer"},
                   {"place", "London"},
                   {"participants", {"Ada Lovelace", "Charles Babbage"}},
                   {"quote", "the notes went to Taylor on the second of the month"},
                   {"confidence", 0.75}};
  if (i % 2) {
    e["date"] = {{"text", "May 1843"}, {"earliest", "1843-05-01"}, {"latest", "1843-05-31"}, {"precision", "month"}};
    e["datedBy"] = "text";
    e["placeEntityId"] = "ent-" + std::to_string(i % 300);
    e["latitude"] = 51.50853;
    e["longitude"] = -0.12574;
    e["charStart"] = i * 10;
    e["charEnd"] = i * 10 + 50;
    e["page"] = i % 300;
    e["pageLabel"] = "f. " + std::to_string(i % 300) + "r";
    e["verified"] = i % 3 == 0;
    e["origin"] = "human";
    e["status"] = i % 7 ? "active" : "rejected";
  } else {
    e["verified"] = nullptr;
  }
  return e;
}

// Built once and kept. Every tenth event (i % 10 == 0) goes to "undatedEvents", which gives 5,000
// undated and 45,000 dated. Those indices are all even, so no undated event carries a date.
const std::string& corpusEventsReply() {
  static const std::string text = [] {
    OrderedJson dated = OrderedJson::array(), undated = OrderedJson::array();
    for (int i = 0; i < 50'000; ++i) (i % 10 ? dated : undated).push_back(eventsBenchEvent(i));
    return OrderedJson{
        {"events", dated}, {"undatedEvents", undated}, {"truncated", false}, {"unreadItemKeys", {"K1", "K2"}}}
        .dump();
  }();
  return text;
}

// The floor: nlohmann's parse of the whole reply into a generic tree, with no typed fields filled.
void BM_EventsNlohmannParse(benchmark::State& state) {
  const auto& text = corpusEventsReply();
  for (auto _ : state) benchmark::DoNotOptimize(Json::parse(text));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

void BM_EventsDecode(benchmark::State& state) {
  const auto& text = corpusEventsReply();
  for (auto _ : state) benchmark::DoNotOptimize(decodeJSON<CorpusEvents>(text));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

BENCHMARK(BM_EventsNlohmannParse)->Name("ParseCorpusEvents")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EventsDecode)->Name("DecodeCorpusEvents")->Unit(benchmark::kMillisecond);

}  // namespace

// The typed decode may take at most 3 times the bare parse of the same 50,000 events.
int main(int argc, char** argv) {
  return orvale::bench::runAndPrintRatios(
      argc, argv,
      {{"CorpusEvents decode / nlohmann parse (50,000 events)", "DecodeCorpusEvents", "ParseCorpusEvents", "<= 3"}});
}
