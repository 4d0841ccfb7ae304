// Decoding a large perspective tree with the coding kit, against nlohmann's bare parse of the same
// bytes: 20,000 nodes ten levels deep, five values each.

#include "orvale/api/json_coding.hpp"
#include "orvale/api/perspective_models.hpp"
#include "ratio_reporter.hpp"

namespace {

using namespace orvale::api;

// Depths run from 0 to 9; a node at depth 9 gets no children.
constexpr int kPerspectiveBenchDepth = 10;
// This budget caps the total number of nodes across all roots.
constexpr int kPerspectiveBenchNodes = 20'000;

// Each node has two children until the depth or the node budget runs out; `made` counts nodes.
OrderedJson perspectiveBenchNode(int depth, int& made, const std::string& parent) {
  // The id takes the count before it is incremented, while the later fields use the incremented
  // count: node-0 gets sequence_index 1 and item_key "K1".
  std::string id = "node-" + std::to_string(made++);
  OrderedJson node = {{"id", id},
                      {"label", "Box " + id},
                      {"level_id", "level-" + std::to_string(depth)},
                      {"level_name", "Level " + std::to_string(depth)},
                      {"depth", depth},
                      {"sequence_index", made % 7},
                      {"parent_id", parent.empty() ? OrderedJson(nullptr) : OrderedJson(parent)},
                      {"values",
                       {{"date", "1850-05-01"},
                        {"count", made % 13},
                        {"sealed", made % 2 == 0},
                        {"note", nullptr},
                        {"tags", {"a", "b"}}}},
                      {"target", {{"kind", "item"}, {"item_key", "K" + std::to_string(made)}, {"canvas_index", 3}}}};
  OrderedJson children = OrderedJson::array();
  // The budget is checked before each child, so generation stops at exactly 20,000 nodes, even if
  // that leaves the last tree partly built.
  if (depth + 1 < kPerspectiveBenchDepth)
    for (int i = 0; i < 2 && made < kPerspectiveBenchNodes; ++i)
      children.push_back(perspectiveBenchNode(depth + 1, made, id));
  // Children are attached after the recursion, so each subtree is complete before its parent is
  // returned.
  node["children"] = std::move(children);
  return node;
}

const std::string& perspectiveReply() {
  static const std::string text = [] {
    OrderedJson roots = OrderedJson::array();
    // A full tree of depth 10 holds 1,023 nodes, so this loop makes 20 roots: 19 full trees
    // (19,437 nodes) plus a partial one of 563.
    int made = 0;
    while (made < kPerspectiveBenchNodes) roots.push_back(perspectiveBenchNode(0, made, ""));
    // One level per depth, each with a single date field.
    OrderedJson levels = OrderedJson::array();
    for (int d = 0; d < kPerspectiveBenchDepth; ++d)
      levels.push_back(
          {{"id", "level-" + std::to_string(d)}, {"name", "Level"}, {"depth", d}, {"fields", {{{"key", "date"}}}}});
    OrderedJson perspective = {{"id", "p1"},          {"name", "Archive"},   {"description", ""},    {"kind", "custom"},
                               {"is_builtin", false}, {"sequence_index", 0}, {"connection_id", "c1"}};
    // counts.nodes is the final count, 20,000, and counts.levels is 10.
    return OrderedJson{{"perspective", perspective},
                       {"levels", levels},
                       {"nodes", roots},
                       {"counts", {{"levels", kPerspectiveBenchDepth}, {"nodes", made}}}}
        .dump();
  }();
  return text;
}

void BM_PerspectiveParse(benchmark::State& state) {
  const auto& text = perspectiveReply();
  for (auto _ : state) benchmark::DoNotOptimize(Json::parse(text));
  // Bytes processed is the iteration count times the reply size, so both benchmarks report
  // throughput over the same input.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_PerspectiveParse)->Unit(benchmark::kMillisecond);

void BM_PerspectiveDecode(benchmark::State& state) {
  const auto& text = perspectiveReply();
  // Decodes the same bytes that BM_PerspectiveParse parses.
  for (auto _ : state) benchmark::DoNotOptimize(decodeJSON<PerspectiveDetail>(text));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_PerspectiveDecode)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  // The decode benchmark is set against the bare parse, with a goal ratio of at most 2.5.
  return orvale::bench::runAndPrintRatios(argc, argv,
                                          {{"PerspectiveDetail decode / nlohmann parse (20,000 nodes, 10 deep)",
                                            "BM_PerspectiveDecode", "BM_PerspectiveParse", "<= 2.5"}});
}
