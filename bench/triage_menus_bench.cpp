// The triage window's three menus (assign, place, locate) described from the model and turned
// into their Gio menu models, for a catalogue of 500 located repositories and 5,000 manuscripts
// with one repository's photographs selected. Printed as a ratio to building one plain Gio menu
// with as many string-target items, measured in the same run (goal <= 2).
#include <benchmark/benchmark.h>

#include <giomm/init.h>
#include <giomm/menuitem.h>

#include <memory>

#include "fixed_triage_model.hpp"
#include "ratio_reporter.hpp"
#include "ui/triage_menu_model.hpp"

namespace {

using namespace orvale;

// 500 repositories of 10 manuscripts each make the 5,000 manuscripts.
constexpr int kMenusRepositories = 500;
constexpr int kMenusManuscriptsEach = 10;

std::shared_ptr<app::LibrarySelectionModel> menusModel() {
  std::vector<api::CatalogueRepository> repositories;
  for (int r = 0; r < kMenusRepositories; ++r) {
    api::CatalogueRepository repository;
    repository.id = base::UUID::random().uuidString();
    repository.title = "Archive_" + std::to_string(r);
    // Latitudes run from -60 for repository 0 up to 39.8 for repository 499, all at longitude 10.
    // This places the 20 photographs below exactly at repository 0.
    repository.latitude = -60.0 + 0.2 * r;
    repository.longitude = 10.0;
    for (int m = 0; m < kMenusManuscriptsEach; ++m) {
      api::CatalogueManuscriptRow row;
      row.id = repository.id + "-" + std::to_string(m);
      row.shelfmark = "MS " + std::to_string(m);
      row.repository = repository.title;
      repository.manuscripts.push_back(std::move(row));
    }
    repositories.push_back(std::move(repository));
  }
  std::vector<photos::LibraryAsset> assets;
  auto when = std::chrono::system_clock::time_point(std::chrono::hours(24 * 365 * 54));
  for (int a = 0; a < 20; ++a) {
    photos::LibraryAsset asset;
    asset.localIdentifier = "IMG_" + std::to_string(a) + ".jpg";
    // The date advances 30 s and is then assigned, so the photographs are 30 s apart, starting 30
    // s after the base time.
    asset.creationDate = when += std::chrono::seconds(30);
    asset.latitude = -60.0;
    asset.longitude = 10.0;
    assets.push_back(std::move(asset));
  }
  auto model = bench::fixedTriageModel(assets, std::move(repositories),
                                       app::UploadTarget{"conn", std::nullopt, "Archive_250", std::nullopt});
  std::unordered_set<std::string> selected;
  for (const auto& asset : assets) selected.insert(asset.localIdentifier);
  // All 20 photographs are selected, and the assignment is the first repository's first
  // manuscript.
  model->setSelection(std::move(selected));
  model->setAssignment(model->repositories().get()[0].manuscripts[0]);
  return model;
}

// Sums the entries over all of a menu description's sections.
std::size_t menusEntryCount(const app::MenuDescription& menu) {
  std::size_t count = 0;
  for (const auto& section : menu.sections) count += section.entries.size();
  return count;
}

void BM_TriageMenus(benchmark::State& state) {
  auto model = menusModel();
  for (auto _ : state) {
    // Each iteration describes all three menus and converts each one to a Gio menu model.
    // DoNotOptimize keeps the results from being discarded.
    benchmark::DoNotOptimize(app::triageMenuModel(app::assignMenu(*model)));
    benchmark::DoNotOptimize(app::triageMenuModel(app::placeMenu(*model)));
    benchmark::DoNotOptimize(app::triageMenuModel(app::locateMenu(*model)));
  }
  // The item count is taken once, after timing, from fresh descriptions.
  state.counters["items"] =
      static_cast<double>(menusEntryCount(app::assignMenu(*model)) + menusEntryCount(app::placeMenu(*model)) +
                          menusEntryCount(app::locateMenu(*model)));
}
BENCHMARK(BM_TriageMenus)->Unit(benchmark::kMillisecond);

void BM_PlainGioMenu(benchmark::State& state) {
  auto model = menusModel();
  std::vector<std::pair<std::string, std::string>> items;
  // Labels and targets are gathered outside the timed loop, so the loop only builds one Gio menu
  // with as many string-target items on the action menu.choose.
  for (const auto& menu : {app::assignMenu(*model), app::placeMenu(*model), app::locateMenu(*model)}) {
    for (const auto& section : menu.sections)
      for (const auto& entry : section.entries) items.emplace_back(entry.label, entry.target);
  }
  for (auto _ : state) {
    auto menu = Gio::Menu::create();
    for (const auto& [label, target] : items) {
      auto item = Gio::MenuItem::create(label, "");
      item->set_action_and_target("menu.choose", Glib::Variant<Glib::ustring>::create(target));
      menu->append_item(item);
    }
    benchmark::DoNotOptimize(menu);
  }
  state.counters["items"] = static_cast<double>(items.size());
}
BENCHMARK(BM_PlainGioMenu)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  // Gio must be initialised before the benchmarks create Gio menus.
  Gio::init();
  return orvale::bench::runAndPrintRatios(
      argc, argv, {{"triage menus / plain Gio menu", "BM_TriageMenus", "BM_PlainGioMenu", "<= 2"}});
}
