#pragma once

// A triage model for benchmarks: it shows exactly the photographs given, runs its work at once
// and applies the repositories given, as a window does after loading.

#include <memory>
#include <vector>

#include "orvale/api/catalogue_models.hpp"
#include "triage/library_selection_model.hpp"

namespace orvale::bench {

class FixedTriageLibrary final : public app::TriageLibrary {
 public:
  explicit FixedTriageLibrary(std::vector<photos::LibraryAsset> assets) : assets_(std::move(assets)) {}
  bool requestAuthorization() override { return true; }
  photos::PhotoLibraryBrowser::WindowFetch fetchAssets(photos::Date, photos::Date, std::int64_t,
                                                       const std::vector<photos::MediaType>&) override {
    return {assets_, false};
  }
  std::vector<photos::LibraryAsset> fetchMostRecentAssets(std::int64_t,
                                                          const std::vector<photos::MediaType>&) override {
    return {};
  }

 private:
  std::vector<photos::LibraryAsset> assets_;
};

// The photographs must carry dates, in time order.
inline std::shared_ptr<app::LibrarySelectionModel> fixedTriageModel(
    const std::vector<photos::LibraryAsset>& assets, std::vector<api::CatalogueRepository> repositories,
    std::optional<app::UploadTarget> target = std::nullopt) {
  auto model = std::make_shared<app::LibrarySelectionModel>(
      *assets.front().creationDate, *assets.back().creationDate,
      app::TriageEnvironment{.library = std::make_shared<FixedTriageLibrary>(assets),
                             .offMainThread = [](auto work) { work()(); },
                             .now = [] { return std::chrono::system_clock::now(); },
                             .calendar = photos::Calendar::current(),
                             .timer = nullptr,
                             .loadExclusions = {}});
  model->setTarget(std::move(target));
  model->applyRepositories(std::move(repositories));
  model->refresh();
  return model;
}

}  // namespace orvale::bench
