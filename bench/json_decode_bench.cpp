// Decoding a large list reply with the coding kit, against nlohmann's bare parse of the same
// bytes: the kit's strictness and coding paths must not cost more than the parse itself.

#include <random>

#include "orvale/api/json_coding.hpp"
#include "ratio_reporter.hpp"

namespace {

using namespace orvale::api;

// In the reply, the first author has an explicit null orcid and the second has no orcid at all, so
// optional<std::string> sees both forms.
struct Author {
  std::string name;
  std::optional<std::string> orcid;
  static Author decode(const JSONObjectReader& r) {
    return {r.required<std::string>("name"), r.optional<std::string>("orcid")};
  }
};

struct Row {
  std::string id;
  std::string title;
  std::int64_t year;
  std::optional<std::string> shelfmark;
  bool located;
  double latitude;
  std::vector<std::string> tags;
  std::vector<Author> authors;
  std::int64_t pages;
  // The braced list fills the aggregate in member order, so a field added to Row needs its reader
  // added at the same position; the decoder uses the required, optional, defaulted and tolerant
  // readers in turn.
  static Row decode(const JSONObjectReader& r) {
    return {r.required<std::string>("id"),
            r.required<std::string>("title"),
            r.required<std::int64_t>("year"),
            r.optional<std::string>("shelfmark"),
            r.defaulted<bool>("located", false),
            r.defaulted<double>("latitude", 0),
            r.defaulted<std::vector<std::string>>("tags", {}),
            r.defaulted<std::vector<Author>>("authors", {}),
            r.tolerant<std::int64_t>("pages", 0)};
  }
};

struct ListReply {
  std::vector<Row> items;
  std::int64_t total;
  static ListReply decode(const JSONObjectReader& r) {
    return {r.required<std::vector<Row>>("items"), r.required<std::int64_t>("total")};
  }
};

// The text is built once, on the first call, and shared by both benchmarks; that call comes before
// the timed loop, so building it is never measured.
const std::string& reply() {
  static const std::string text = [] {
    std::mt19937 random(7);
    OrderedJson items = OrderedJson::array();
    std::size_t size = 0;
    // size adds each row's compact dump plus one byte for its comma, so the loop stops once the
    // items reach about 5,000,000 bytes.
    for (int i = 0; size < 5'000'000; ++i) {
      OrderedJson row = {{"id", "ms-" + std::to_string(i)},
                         {"title", "Letters and papers of the parish, volume " + std::to_string(i % 97)},
                         {"year", 1500 + static_cast<int>(random() % 500)},
                         {"shelfmark", i % 3 ? OrderedJson("MS Add. " + std::to_string(i)) : OrderedJson(nullptr)},
                         {"located", i % 2 == 0},
                         {"latitude", 51.5 + (random() % 1000) / 1000.0},
                         {"tags", {"charter", "latin", "seal"}},
                         {"authors", {{{"name", "Anon."}, {"orcid", nullptr}}, {{"name", "Scribe B"}}}},
                         {"pages", static_cast<int>(random() % 400)}};
      size += row.dump().size() + 1;
      items.push_back(std::move(row));
    }
    // total equals the number of rows, which ListReply reads as a required integer.
    return OrderedJson{{"items", items}, {"total", items.size()}}.dump();
  }();
  return text;
}

void BM_NlohmannParse(benchmark::State& state) {
  const auto& text = reply();
  // DoNotOptimize keeps the parsed value from being thrown away, so the parse cannot be optimised
  // out.
  for (auto _ : state) benchmark::DoNotOptimize(Json::parse(text));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_NlohmannParse)->Unit(benchmark::kMillisecond);

void BM_CodingKitDecode(benchmark::State& state) {
  const auto& text = reply();
  for (auto _ : state) benchmark::DoNotOptimize(decodeJSON<ListReply>(text));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_CodingKitDecode)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  // The entry gives a label, the two benchmark names in the order the label divides them, and the
  // goal shown beside the ratio.
  return orvale::bench::runAndPrintRatios(
      argc, argv,
      {{"coding kit decode / nlohmann parse (5 MB list)", "BM_CodingKitDecode", "BM_NlohmannParse", "<= 2.0"}});
}
