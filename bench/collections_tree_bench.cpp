// Placing a large collections list as a tree, against one stable sort of the same names with the
// same collator; and sub-trees of chains of two lengths, to show they grow linearly.

#include <unicode/coll.h>
#include <unicode/locid.h>

#include <algorithm>
#include <memory>

#include "orvale/api/library_collections.hpp"
#include "ratio_reporter.hpp"

namespace {

using orvale::api::LibraryCollection;

// 10,000 collections in one chain, then 10,000 spread over 100 top-level collections. Unnamed,
// the paths stay empty and what remains is the walk itself. Named, the 10,000 come as 250 chains
// of 40 levels instead: each path repeats every name above it, and one chain of 10,000 named
// collections would be refused for the size of its paths.
std::vector<LibraryCollection> mixedCollections(bool namedChain) {
  std::vector<LibraryCollection> out;
  for (int i = 0; i < 10'000; ++i) {
    const bool top = namedChain ? i % 40 == 0 : i == 0;
    out.push_back({"chain" + std::to_string(i), namedChain ? std::string(1, static_cast<char>('a' + i % 26)) : "",
                   top ? std::nullopt : std::optional("chain" + std::to_string(i - 1)), 0});
  }
  for (int i = 0; i < 10'000; ++i)
    out.push_back({"flat" + std::to_string(i), "Collection " + std::to_string((i * 7919) % 10'000),
                   i >= 100 ? std::optional("flat" + std::to_string(i % 100)) : std::nullopt, 0});
  return out;
}

std::vector<LibraryCollection> chain(int length) {
  std::vector<LibraryCollection> out;
  for (int i = 0; i < length; ++i)
    out.push_back({"k" + std::to_string(i), "", i ? std::optional("k" + std::to_string(i - 1)) : std::nullopt, 0});
  return out;
}

void BM_Placed(benchmark::State& state) {
  const auto collections = mixedCollections(false);
  for (auto _ : state) benchmark::DoNotOptimize(LibraryCollection::placed(collections));
}
BENCHMARK(BM_Placed)->Unit(benchmark::kMillisecond);

void BM_PlacedNamedChain(benchmark::State& state) {
  const auto collections = mixedCollections(true);
  for (auto _ : state) benchmark::DoNotOptimize(LibraryCollection::placed(collections));
}
BENCHMARK(BM_PlacedNamedChain)->Unit(benchmark::kMillisecond);

void BM_SortNames(benchmark::State& state) {
  const auto collections = mixedCollections(false);
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::Collator> collator(icu::Collator::createInstance(icu::Locale::getDefault(), status));
  collator->setStrength(icu::Collator::SECONDARY);
  for (auto _ : state) {
    std::vector<std::string> names;
    for (const auto& c : collections) names.push_back(c.name);
    std::stable_sort(names.begin(), names.end(), [&](const std::string& a, const std::string& b) {
      UErrorCode s = U_ZERO_ERROR;
      return collator->compareUTF8(a, b, s) == UCOL_LESS;
    });
    benchmark::DoNotOptimize(names);
  }
}
BENCHMARK(BM_SortNames)->Unit(benchmark::kMillisecond);

void BM_Subtree20k(benchmark::State& state) {
  const auto collections = chain(20'000);
  for (auto _ : state) benchmark::DoNotOptimize(LibraryCollection::subtree("k0", collections));
}
BENCHMARK(BM_Subtree20k)->Unit(benchmark::kMillisecond);

void BM_Subtree40k(benchmark::State& state) {
  const auto collections = chain(40'000);
  for (auto _ : state) benchmark::DoNotOptimize(LibraryCollection::subtree("k0", collections));
}
BENCHMARK(BM_Subtree40k)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  return orvale::bench::runAndPrintRatios(
      argc, argv,
      {{"placed / stable sort of the names (20,000 collections, an unnamed 10,000-deep chain)", "BM_Placed",
        "BM_SortNames", "<= 3"},
       {"placed with 250 named chains of 40 / stable sort of the names", "BM_PlacedNamedChain", "BM_SortNames",
        "none: bound by the size of the paths"},
       {"subtree of a 40,000 chain / of a 20,000 chain", "BM_Subtree40k", "BM_Subtree20k", "<= 2.3"}});
}
