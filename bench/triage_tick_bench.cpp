// One slider tick of the triage window with 20,000 photographs and 500 located repositories:
// regrouping, the display cache, the status summary and the notifications, after a change of gap
// and after a change of radius (goal: each under 16 ms, one frame). Printed as ratios to one copy
// of the 20,000 photographs into a new list, measured in the same run (goal: at most 10).
#include <benchmark/benchmark.h>

#include <memory>

#include "orvale/api/catalogue_models.hpp"
#include "ratio_reporter.hpp"
#include "triage/library_selection_model.hpp"
#include "triage_library_data.hpp"

namespace {

using namespace orvale;

// Hands the model the shared generated photographs, copied on each fetch.
class TriageTickLibrary final : public app::TriageLibrary {
 public:
  bool requestAuthorization() override { return true; }
  photos::PhotoLibraryBrowser::WindowFetch fetchAssets(photos::Date, photos::Date, std::int64_t,
                                                       const std::vector<photos::MediaType>&) override {
    return {bench::triageLibraryData().assets, false};
  }
  std::vector<photos::LibraryAsset> fetchMostRecentAssets(std::int64_t,
                                                          const std::vector<photos::MediaType>&) override {
    return {};
  }
};

// A model showing the generated window, with a view's worth of observers connected.
std::shared_ptr<app::LibrarySelectionModel> tickModel() {
  // The model spans the first to the last creation date. value() holds because every generated
  // photograph has a date. Work runs inline and there is no timer, so each setter's regrouping
  // happens within the call being timed.
  const auto& data = bench::triageLibraryData();
  auto model = std::make_shared<app::LibrarySelectionModel>(
      data.assets.front().creationDate.value(), data.assets.back().creationDate.value(),
      app::TriageEnvironment{.library = std::make_shared<TriageTickLibrary>(),
                             .offMainThread = [](auto work) { work()(); },
                             .now = [] { return std::chrono::system_clock::now(); },
                             .calendar = photos::Calendar::current(),
                             .timer = nullptr,
                             .loadExclusions = {}});
  // Each target becomes a located repository with no manuscripts.
  std::vector<api::CatalogueRepository> repositories;
  for (const auto& target : data.targets) {
    api::CatalogueRepository repository;
    repository.id = target.nodeUUID.uuidString();
    repository.title = target.title;
    repository.latitude = target.latitude;
    repository.longitude = target.longitude;
    repositories.push_back(std::move(repository));
  }
  model->applyRepositories(std::move(repositories));
  // The radius is set to 5 km before the first load, so the radius benchmark's first tick, to 1
  // km, is a real change.
  model->setRadiusKm(5);
  model->refresh();
  return model;
}

// Adds up the sizes of the sessions, sections and displayed photographs on each notification, plus
// one per status message. Every change thus reaches a listener that walks its value, as a view
// would.
struct TickObserver {
  size_t heard = 0;
  explicit TickObserver(app::LibrarySelectionModel& model) {
    model.sessions().changed().connect([this](const auto& v) { heard += v.size(); });
    model.displaySections().changed().connect([this](const auto& v) { heard += v.size(); });
    model.displayedAssets().changed().connect([this](const auto& v) { heard += v.size(); });
    model.statusMessage().changed().connect([this](const auto&) { ++heard; });
  }
};

void BM_TriageGapTick(benchmark::State& state) {
  auto model = tickModel();
  TickObserver observer(*model);
  // Cycling through four gaps makes each tick set a value different from the one before.
  const double gaps[] = {10, 30, 60, 120};
  size_t turn = 0;
  for (auto _ : state) model->setGapMinutes(gaps[turn++ % 4]);
  state.counters["sections"] = static_cast<double>(model->displaySections().get().size());
  benchmark::DoNotOptimize(observer.heard);
}
BENCHMARK(BM_TriageGapTick)->Unit(benchmark::kMillisecond);

void BM_TriageRadiusTick(benchmark::State& state) {
  auto model = tickModel();
  TickObserver observer(*model);
  // The same cycling applies to radii, which start from the 5 km set during setup.
  const double radii[] = {1, 2.5, 5, 10};
  size_t turn = 0;
  for (auto _ : state) model->setRadiusKm(radii[turn++ % 4]);
  state.counters["buckets"] = static_cast<double>(model->sessions().get().size());
  benchmark::DoNotOptimize(observer.heard);
}
BENCHMARK(BM_TriageRadiusTick)->Unit(benchmark::kMillisecond);

// The baseline: a plain copy of the 20,000 generated photographs into a new vector.
void BM_CopyTwentyThousandAssets(benchmark::State& state) {
  const auto& assets = bench::triageLibraryData().assets;
  for (auto _ : state) {
    std::vector<photos::LibraryAsset> copy(assets.begin(), assets.end());
    benchmark::DoNotOptimize(copy.data());
  }
}
BENCHMARK(BM_CopyTwentyThousandAssets)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  // Both ticks are reported against the same copy baseline.
  return orvale::bench::runAndPrintRatios(
      argc, argv,
      {{"gap tick / asset copy", "BM_TriageGapTick", "BM_CopyTwentyThousandAssets", "<= 10"},
       {"radius tick / asset copy", "BM_TriageRadiusTick", "BM_CopyTwentyThousandAssets", "<= 10"}});
}
