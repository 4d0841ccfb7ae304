// Decoding the largest manuscript-source replies with the coding kit, against nlohmann's bare
// parse of the same bytes: a resource with 5,000 surrogates in ten sets, and an exchanged text
// of 2,000 pages with its TEI document and page map.

#include "orvale/api/json_coding.hpp"
#include "orvale/api/surrogate_models.hpp"
#include "orvale/api/text_exchange_models.hpp"
#include "ratio_reporter.hpp"

namespace {

using namespace orvale::api;

// 5,000 surrogates split over 10 sets gives 500 surrogates per set. The parts list also has 500
// entries, so each surrogate's depicts_part_id "p<i>" names a part that exists.
constexpr int kManuscriptBenchSurrogates = 5'000;
constexpr int kManuscriptBenchSets = 10;
constexpr int kManuscriptBenchPages = 2'000;

// Built once as a function-local static, so building the reply is never counted in the timed
// loops.
const std::string& surrogatesReply() {
  static const std::string text = [] {
    OrderedJson parts = OrderedJson::array();
    // Parts alternate recto and verso: i = 0 gives "1r", i = 1 gives "1v" and i = 2 gives "2r".
    for (int i = 0; i < kManuscriptBenchSurrogates / kManuscriptBenchSets; ++i)
      parts.push_back({{"id", "p" + std::to_string(i)},
                       {"label", std::to_string(i / 2 + 1) + (i % 2 ? "v" : "r")},
                       {"kind", "leaf"},
                       {"sequence_index", i}});
    OrderedJson sets = OrderedJson::array();
    // Every set holds its own 500 surrogates, indexed 0 to 499.
    for (int s = 0; s < kManuscriptBenchSets; ++s) {
      OrderedJson surrogates = OrderedJson::array();
      for (int i = 0; i < kManuscriptBenchSurrogates / kManuscriptBenchSets; ++i) {
        // For set 3, index 41 the id is "g3-41". The capture id and both media paths are derived
        // from it, so every path in the reply is distinct.
        std::string id = "g" + std::to_string(s) + "-" + std::to_string(i);
        surrogates.push_back({{"id", id},
                              {"set_id", "set" + std::to_string(s)},
                              {"label", "f. " + std::to_string(i)},
                              {"media", "image/jpeg"},
                              {"source",
                               {{"kind", "capture"},
                                {"capture_id", "cap-" + id},
                                {"status", "ready"},
                                {"thumbnail_path", "/media/surrogates/" + id + "-thumb.jpg"},
                                {"image_path", "/media/surrogates/" + id + ".jpg?sig=abcdef0123456789"},
                                {"canvas_index", i},
                                {"source_key", "iiif:K1"}}},
                              {"depicts_part_id", "p" + std::to_string(i)},
                              {"region", "xywh=0,0,2400,3600"},
                              {"role", i % 2 ? "verso" : "recto"},
                              {"replaces_id", nullptr},
                              {"superseded", false},
                              {"sequence_index", i}});
      }
      // Set 0 is the reading set, with an empty relation and a null relation_to_id. Sets 1 to 9
      // are each a "rescan-of" set0, which is also the set that reading.default names.
      sets.push_back({{"id", "set" + std::to_string(s)},
                      {"title", "Campaign " + std::to_string(s)},
                      {"made_at", "2024-05-01"},
                      {"made_by", "Imaging studio"},
                      {"holder", "Bodleian"},
                      {"method", "photography"},
                      {"purpose", "reading"},
                      {"relation", s == 0 ? "" : "rescan-of"},
                      {"relation_to_id", s == 0 ? OrderedJson(nullptr) : OrderedJson("set0")},
                      {"is_reading_set", s == 0},
                      {"origin", "capture"},
                      {"surrogates", surrogates}});
    }
    // parts and sets sit beside one resource object and one roles vocabulary; the roles listed
    // include the recto and verso used by the surrogates.
    return OrderedJson{{"resource", {{"key", "R1"}, {"item_key", "K1"}, {"manuscript_id", "m1"}}},
                       {"parts", parts},
                       {"sets", sets},
                       {"reading", {{"default", "set0"}}},
                       {"vocabularies", {{"roles", {{"id", "roles"}, {"terms", {"recto", "verso", "binding"}}}}}}}
        .dump();
  }();
  return text;
}

// Builds a TEI body with one pb page break and one fixed Latin paragraph per page. Each page is
// mirrored by an entry in pages and one in page_map, so the string grows with the page count.
const std::string& exchangedTextReply() {
  static const std::string text = [] {
    std::string tei = "<TEI xmlns=\"http://www.tei-c.org/ns/1.0\"><text><body>";
    OrderedJson pages = OrderedJson::array();
    OrderedJson pageMap = OrderedJson::array();
    // Ordinals run from 1 to 2,000, while canvases count from 0: ordinal 1 maps to canvas 0.
    for (int i = 1; i <= kManuscriptBenchPages; ++i) {
      std::string n = std::to_string(i);
      // The pb element's n, facs and xml:id values ("5r", "#f5", "pb5" for page 5) are the same
      // strings written into that page's entry in pages.
      tei += "<pb n=\"" + n + "r\" facs=\"#f" + n + "\" xml:id=\"pb" + n +
             "\"/><p>Domine labia mea aperies et os "
             "meum annuntiabit laudem tuam. Deus in adiutorium meum intende.</p>";
      pages.push_back({{"ordinal", i}, {"label", n + "r"}, {"facs", "#f" + n}, {"id", "pb" + n}});
      pageMap.push_back({{"ordinal", i}, {"source_key", "iiif:K1"}, {"canvas", i - 1}});
    }
    tei += "</body></text></TEI>";
    // revision and head are both 7, so the reply describes the latest revision.
    return OrderedJson{
        {"id", "T1"},          {"item_key", "K1"},
        {"revision", 7},       {"head", 7},
        {"tei", tei},          {"upstream", {{"title", "Hours of the Virgin"}, {"year", 1490}, {"estc", "S12345"}}},
        {"page_map", pageMap}, {"pages", pages}}
        .dump();
  }();
  return text;
}

void BM_SurrogatesParse(benchmark::State& state) {
  const auto& text = surrogatesReply();
  for (auto _ : state) benchmark::DoNotOptimize(Json::parse(text));
  // Bytes processed is the iteration count times the reply size, so parse and decode report
  // throughput over the same input.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_SurrogatesParse)->Unit(benchmark::kMillisecond);

void BM_SurrogatesDecode(benchmark::State& state) {
  const auto& text = surrogatesReply();
  // Decodes the same bytes that BM_SurrogatesParse parses.
  for (auto _ : state) benchmark::DoNotOptimize(decodeJSON<ResourceSurrogates>(text));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_SurrogatesDecode)->Unit(benchmark::kMillisecond);

void BM_ExchangedTextParse(benchmark::State& state) {
  const auto& text = exchangedTextReply();
  for (auto _ : state) benchmark::DoNotOptimize(Json::parse(text));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ExchangedTextParse)->Unit(benchmark::kMillisecond);

void BM_ExchangedTextDecode(benchmark::State& state) {
  const auto& text = exchangedTextReply();
  // Decodes the same bytes that BM_ExchangedTextParse parses.
  for (auto _ : state) benchmark::DoNotOptimize(decodeJSON<ExchangedText>(text));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ExchangedTextDecode)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  // Each pair sets a decode benchmark against the bare parse of the same reply, with a goal of at
  // most 2.5 times.
  return orvale::bench::runAndPrintRatios(argc, argv,
                                          {{"ResourceSurrogates decode / nlohmann parse (5,000 surrogates)",
                                            "BM_SurrogatesDecode", "BM_SurrogatesParse", "<= 2.5"},
                                           {"ExchangedText decode / nlohmann parse (2,000 pages)",
                                            "BM_ExchangedTextDecode", "BM_ExchangedTextParse", "<= 2.5"}});
}
