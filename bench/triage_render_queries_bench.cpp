// What the triage grid asks its model on every render, for a window of 20,000 photographs in
// 2,000 sessions with 10,000 selected: whether each cell may merge into the previous session,
// then the selection's span, its repository and its manuscripts. Printed as a ratio to one pass
// of set lookups over the 20,000 displayed identifiers, measured in the same run (goal <= 4).
#include <benchmark/benchmark.h>

#include <memory>

#include "fixed_triage_model.hpp"
#include "ratio_reporter.hpp"

namespace {

using namespace orvale;

constexpr int kRenderAssets = 20'000;
constexpr int kRenderRepositories = 20;

// 20 located repositories with 1,000 photographs each, a pause after every 10 (2,000 sessions);
// the first 10,000 photographs selected.
std::shared_ptr<app::LibrarySelectionModel> renderModel() {
  std::vector<api::CatalogueRepository> repositories;
  for (int r = 0; r < kRenderRepositories; ++r) {
    api::CatalogueRepository repository;
    repository.id = base::UUID::random().uuidString();
    repository.title = "Archive " + std::to_string(r);
    repository.latitude = 40.0 + r;
    repository.longitude = 10.0;
    for (int m = 0; m < 50; ++m) {
      api::CatalogueManuscriptRow row;
      row.id = repository.id + "-" + std::to_string(m);
      row.shelfmark = "MS " + std::to_string(m);
      repository.manuscripts.push_back(row);
    }
    repositories.push_back(std::move(repository));
  }
  std::vector<photos::LibraryAsset> assets;
  auto when = std::chrono::system_clock::time_point(std::chrono::hours(24 * 365 * 54));
  for (int a = 0; a < kRenderAssets; ++a) {
    when += std::chrono::seconds(a % 10 == 0 ? 3'600 : 20);
    photos::LibraryAsset asset;
    asset.localIdentifier = "2024/rolls/roll-" + std::to_string(a / 100) + "/IMG_" + std::to_string(a) + ".jpg";
    asset.creationDate = when;
    asset.latitude = 40.0 + (a / (kRenderAssets / kRenderRepositories));
    asset.longitude = 10.0;
    assets.push_back(std::move(asset));
  }
  auto model = bench::fixedTriageModel(assets, std::move(repositories));
  std::unordered_set<std::string> selected;
  for (int a = 0; a < kRenderAssets / 2; ++a) selected.insert(assets[static_cast<size_t>(a)].localIdentifier);
  model->setSelection(std::move(selected));
  return model;
}

void BM_TriageRenderQueries(benchmark::State& state) {
  auto model = renderModel();
  const auto count = static_cast<std::int64_t>(model->displayedAssets().get().size());
  for (auto _ : state) {
    std::int64_t mergeable = 0;
    for (std::int64_t i = 0; i < count; ++i) mergeable += model->mergeableBoundary(i);
    benchmark::DoNotOptimize(mergeable);
    benchmark::DoNotOptimize(model->selectionSpan());
    benchmark::DoNotOptimize(model->selectedRepositoryID());
    benchmark::DoNotOptimize(model->manuscriptsForSelection());
  }
  state.counters["sections"] = static_cast<double>(model->displaySections().get().size());
}
BENCHMARK(BM_TriageRenderQueries)->Unit(benchmark::kMicrosecond);

void BM_SelectionLookupPass(benchmark::State& state) {
  auto model = renderModel();
  for (auto _ : state) {
    std::int64_t selected = 0;
    for (const auto& asset : model->displayedAssets().get())
      selected += model->selection().get().contains(asset.localIdentifier);
    benchmark::DoNotOptimize(selected);
  }
}
BENCHMARK(BM_SelectionLookupPass)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  return orvale::bench::runAndPrintRatios(
      argc, argv, {{"render queries / lookup pass", "BM_TriageRenderQueries", "BM_SelectionLookupPass", "<= 4"}});
}
