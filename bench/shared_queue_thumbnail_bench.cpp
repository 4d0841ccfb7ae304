// How long ordinary thumbnails wait behind large decodes when they are asked for as the grid asks:
// each cell's load queued on the app's shared workers, through one thumbnail loader and its gate,
// the picture handed over on the main loop. 40 ordinary 12-megapixel photographs, alone and then
// queued right after four progressive 4:4:4 photographs that each hold more than half the decode
// budget (so at most one of them decodes at a time, and three wait for memory). Goal: the median
// ordinary thumbnail arrives within twice its time alone, and all four large ones get theirs.
// Usage: shared_queue_thumbnail_bench [ordinary count] [large edge]
#include <glib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "arguments.hpp"
#include "orvale/base/uuid.hpp"
#include "orvale/photos/photo_library.hpp"
#include "orvale/photos/thumbnails.hpp"
#include "orvale/testing/photo_fixtures.hpp"
#include "platform/background.hpp"
#include "scratch_library.hpp"
#include "triage/asset_thumbnail.hpp"

namespace {

using namespace orvale;
using Clock = std::chrono::steady_clock;

constexpr double kEdgePoints = 130;  // 260 pixels
constexpr int kLarge = 4;

// When each cell's thumbnail arrived on the main loop, in seconds after it was shown.
class Cells {
 public:
  Cells(const std::shared_ptr<photos::ThumbnailLoader>& loader, const std::vector<std::string>& identifiers) {
    const auto token = base::UUID::random();
    arrived_.resize(identifiers.size(), -1);
    for (std::size_t i = 0; i < identifiers.size(); ++i) {
      const auto shown = Clock::now();
      auto& cell = cells_.emplace_back(std::make_unique<app::AssetThumbnail>(
          loader, app::runOnSharedWorkers, [this, i, shown](const app::AssetThumbnail::Image& image) {
            ++landed_;
            if (image) arrived_[i] = std::chrono::duration<double>(Clock::now() - shown).count();
          }));
      cell->show(identifiers[i], kEdgePoints, token);
    }
  }
  bool allLanded() const { return landed_ == arrived_.size(); }
  int missing() const { return static_cast<int>(std::count(arrived_.begin(), arrived_.end(), -1.0)); }
  double at(double share) const {
    std::vector<double> sorted;
    for (const double seconds : arrived_) {
      if (seconds >= 0) sorted.push_back(seconds);
    }
    if (sorted.empty()) return 0;
    std::sort(sorted.begin(), sorted.end());
    return sorted[static_cast<std::size_t>(share * static_cast<double>(sorted.size() - 1))];
  }

 private:
  std::vector<double> arrived_;
  std::size_t landed_ = 0;
  std::vector<std::unique_ptr<app::AssetThumbnail>> cells_;
};

// Turns the main loop, as the app's would, until condition holds.
void turnUntil(const std::function<bool()>& condition) {
  while (!condition()) g_main_context_iteration(nullptr, TRUE);
}

}  // namespace

int main(int argc, char** argv) {
  orvale::bench::Arguments arguments(argc, argv, "[ORDINARY_PHOTOGRAPHS [LARGE_EDGE]]");
  const int ordinaryCount = static_cast<int>(arguments.count(40));
  const int largeEdge = static_cast<int>(arguments.count(12000));
  arguments.end();

  testkit::TemporaryFolder temp;
  const auto root = temp.path() / "Pictures";
  std::printf("generating %d photographs of 4000 x 3000 and %d progressive 4:4:4 of %d x %d...\n", ordinaryCount,
              kLarge, largeEdge, largeEdge);
  std::vector<std::string> ordinaryIdentifiers, largeIdentifiers;
  {
    const auto ordinary = testkit::plainJpeg(4000, 3000);
    for (int i = 0; i < ordinaryCount; ++i) {
      ordinaryIdentifiers.push_back("IMG_" + std::to_string(i) + ".jpg");
      testkit::writeFile(root / ordinaryIdentifiers.back(), ordinary);
    }
    const auto large = testkit::progressiveJpeg(largeEdge, largeEdge, false);
    for (int i = 0; i < kLarge; ++i) {
      largeIdentifiers.push_back("SCAN_" + std::to_string(i) + ".jpg");
      testkit::writeFile(root / largeIdentifiers.back(), large);
    }
  }
  photos::FolderPhotoLibrary library(bench::scratchLibraryConfig(root, temp.path()));
  library.ensureCurrent();
  const auto decoder = std::make_shared<photos::LibraryImageDecoder>(library);

  double aloneMedian = 0, behindMedian = 0, behindLast = 0, largeLast = 0;
  int aloneMissing = 0, behindMissing = 0, largeMissing = 0;
  {
    const auto loader = std::make_shared<photos::ThumbnailLoader>(decoder);
    Cells alone(loader, ordinaryIdentifiers);
    turnUntil([&] { return alone.allLanded(); });
    aloneMedian = alone.at(0.5);
    aloneMissing = alone.missing();
    std::printf("ordinary thumbnails alone: median %.2f s, last %.2f s, %d missing\n", aloneMedian, alone.at(1.0),
                aloneMissing);
  }
  {
    const auto loader = std::make_shared<photos::ThumbnailLoader>(decoder);
    // Queued first, so the shared workers take the large loads before any ordinary one.
    Cells large(loader, largeIdentifiers);
    Cells behind(loader, ordinaryIdentifiers);
    turnUntil([&] { return behind.allLanded(); });
    behindMedian = behind.at(0.5);
    behindLast = behind.at(1.0);
    behindMissing = behind.missing();
    turnUntil([&] { return large.allLanded(); });
    largeLast = large.at(1.0);
    largeMissing = large.missing();
  }
  app::waitForBackgroundWork();

  std::printf("behind the %d large decodes: median %.2f s, last %.2f s, %d missing\n", kLarge, behindMedian, behindLast,
              behindMissing);
  std::printf("large thumbnails: %d of %d, last after %.2f s\n", kLarge - largeMissing, kLarge, largeLast);
  const double ratio = behindMedian / aloneMedian;
  const bool met = ratio <= 2.0 && largeMissing == 0 && aloneMissing == 0 && behindMissing == 0;
  std::printf(
      "ratio of the median ordinary thumbnail's time, behind / alone = %.2f (goal <= 2.0, every thumbnail) %s\n", ratio,
      met ? "met" : "MISSED");
  return met ? 0 : 1;
}
