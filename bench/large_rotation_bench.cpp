// Rotations larger than the decode budget, as the program meets them:
//   1. ordinary 12-megapixel photographs whose thumbnails are asked for at once through one
//      loader (as the grid asks), alone and then while a flat 48-megapixel HEIF photograph
//      (8,064 x 6,048, whose rotation asks more than the whole budget) turns. Goal: the median
//      thumbnail arrives within twice its time alone, every thumbnail comes, and the photograph
//      turns.
//   2. the rotation of a 20,000 x 20,000 PNG of photographic content (whose edit, a PNG too, is
//      as large as the picture's pixels) in a child process of its own: the peak of its
//      resident memory, its decoder processes' and the memory files they hold (2,184 MiB before
//      its edit was written straight into its file). Goal: the photograph turns within the budget.
// Usage: large_rotation_bench [ORDINARY_PHOTOGRAPHS]
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "arguments.hpp"
#include "child_process.hpp"
#include "decode_budget.hpp"
#include "orvale/photos/photo_library.hpp"
#include "orvale/photos/photo_rotation_service.hpp"
#include "orvale/photos/thumbnails.hpp"
#include "orvale/testing/photo_fixtures.hpp"
#include "peak_resident.hpp"
#include "scratch_library.hpp"
#include "tree_memory.hpp"

namespace {

using namespace orvale;
using Clock = std::chrono::steady_clock;

constexpr double kEdgePoints = 130;  // 260 pixels
constexpr double kBeforeMiB = 2184;

double secondsSince(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

double median(std::vector<double> seconds) {
  if (seconds.empty()) return 0;
  std::sort(seconds.begin(), seconds.end());
  return seconds[seconds.size() / 2];
}

// The seconds each thumbnail took from its request, all asked for at once; the count of those that
// never came in `missing`.
std::vector<double> thumbnailSeconds(photos::ThumbnailLoader& loader, const std::vector<std::string>& identifiers,
                                     int& missing) {
  std::vector<double> arrived(identifiers.size(), -1);
  {
    std::vector<std::jthread> requests;
    for (std::size_t i = 0; i < identifiers.size(); ++i) {
      requests.emplace_back([&, i] {
        const auto start = Clock::now();
        if (loader.loadThumbnail(identifiers[i], kEdgePoints)) arrived[i] = secondsSince(start);
      });
    }
  }
  std::vector<double> seconds;
  for (const double each : arrived) {
    if (each >= 0) seconds.push_back(each);
  }
  missing = static_cast<int>(identifiers.size() - seconds.size());
  return seconds;
}

bool turned(photos::PhotoRotationService& rotation, const std::string& identifier) {
  try {
    rotation.rotate(identifier, 1);
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

// Waits until condition holds; false once two minutes have passed without it.
bool waitFor(const std::function<bool()>& condition) {
  const auto deadline = Clock::now() + std::chrono::minutes(2);
  while (!condition()) {
    if (Clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

bool thumbnailsBesideARotation(int ordinaryCount) {
  const auto heif = testkit::encodedPicture(8064, 6048, true, ".heic");
  if (!heif) {
    std::printf("no HEIF encoder on this machine: thumbnails beside a HEIF rotation not measured\n");
    return true;
  }
  testkit::TemporaryFolder temp;
  const auto root = temp.path() / "Pictures";
  testkit::writeFile(root / "phone.heic", *heif);
  const auto ordinary = testkit::plainJpeg(4000, 3000);
  std::vector<std::string> identifiers;
  for (int i = 0; i < ordinaryCount; ++i) {
    identifiers.push_back("IMG_" + std::to_string(i) + ".jpg");
    testkit::writeFile(root / identifiers.back(), ordinary);
  }
  photos::FolderPhotoLibrary library(bench::scratchLibraryConfig(root, temp.path()));
  library.ensureCurrent();
  const auto decoder = std::make_shared<photos::LibraryImageDecoder>(library);
  photos::PhotoRotationService rotation(library, {.applicationIdentifier = "app.orvale.Orvale"});
  const auto& budget = photos::detail::sharedDecodeBudget();

  int missingAlone = 0, missingBeside = 0;
  std::vector<double> alone, beside;
  {
    photos::ThumbnailLoader loader(decoder);
    alone = thumbnailSeconds(loader, identifiers, missingAlone);
  }
  std::atomic<bool> rotationEnded = false;
  bool rotated = false, cameWhileTurning = false;
  double rotationSeconds = 0;
  {
    photos::ThumbnailLoader loader(decoder);
    const auto start = Clock::now();
    std::jthread turning([&] {
      rotated = turned(rotation, "phone.heic");
      rotationSeconds = secondsSince(start);
      rotationEnded = true;
    });
    // The thumbnails are asked for once the rotation holds its lease.
    const bool holding = waitFor([&] { return rotationEnded || budget.inUse() >= budget.largestLease(); });
    beside = thumbnailSeconds(loader, identifiers, missingBeside);
    cameWhileTurning = holding && !rotationEnded;
  }
  const double ratio = median(beside) / std::max(median(alone), 1e-9);
  const bool met = rotated && cameWhileTurning && missingAlone == 0 && missingBeside == 0 && ratio <= 2.0;
  std::printf("%d ordinary thumbnails alone: median %.3f s, %d missing\n", ordinaryCount, median(alone), missingAlone);
  std::printf("beside the rotation of a flat 48 MP HEIF photograph (%s in %.1f s): median %.3f s, %d missing%s\n",
              rotated ? "turned" : "NOT turned", rotationSeconds, median(beside), missingBeside,
              cameWhileTurning ? "" : " (the rotation ended before they came)");
  std::printf("ratio of the median thumbnail's time, beside / alone = %.2f (goal <= 2.0, every thumbnail) %s\n", ratio,
              met ? "met" : "MISSED");
  return met;
}

// Child: rotates the photograph in root while sampling the memory of the process tree; writes
// "turned peakKiB mostLeasedBytes memoryFileKiB" to report.
int rotationRun(const std::filesystem::path& root, const std::string& identifier, const std::filesystem::path& report) {
  photos::FolderPhotoLibrary library(bench::scratchLibraryConfig(root, root.parent_path()));
  library.ensureCurrent();
  photos::PhotoRotationService rotation(library, {.applicationIdentifier = "app.orvale.Orvale"});
  bench::resetPeakResident();
  std::atomic<bool> running = true;
  std::atomic<std::int64_t> mostLeased = 0;
  long mostTreeKiB = 0, mostMemoryFileKiB = 0;
  std::jthread sampler([&] {
    while (running) {
      mostLeased = std::max(mostLeased.load(), photos::detail::sharedDecodeBudget().inUse());
      const bench::TreeMemory tree = bench::treeMemory();
      mostTreeKiB = std::max(mostTreeKiB, tree.totalKiB());
      mostMemoryFileKiB = std::max(mostMemoryFileKiB, tree.memoryFileKiB);
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  });
  const bool done = turned(rotation, identifier);
  running = false;
  sampler.join();
  const long peakKiB = std::max(bench::statusKiB("VmHWM"), mostTreeKiB);
  std::ofstream(report) << done << " " << peakKiB << " " << mostLeased.load() << " " << mostMemoryFileKiB << "\n";
  return 0;
}

bool largePngRotation() {
  testkit::TemporaryFolder temp;
  const auto root = temp.path() / "Pictures";
  testkit::writeFile(root / "large.png", *testkit::encodedPicture(20000, 20000, false, ".png"));
  const auto report = temp.path() / "report.txt";
  const auto child =
      bench::runAndWait({"/proc/self/exe", "--rotation-run", root.string(), "large.png", report.string()});
  bool done = false;
  long peakKiB = 0, memoryFileKiB = 0;
  std::int64_t leased = 0;
  std::ifstream(report) >> done >> peakKiB >> leased >> memoryFileKiB;
  const double budgetMiB = static_cast<double>(photos::detail::kDecodeBudgetBytes) / 1048576.0;
  const double peakMiB = static_cast<double>(peakKiB) / 1024.0;
  const bool met = child.status == 0 && done && peakKiB > 0 && peakMiB <= budgetMiB;
  std::printf(
      "the rotation of a PNG of 20000 x 20000 (%s): peak memory (resident, decoders and memory files) %.1f MiB, "
      "%.2f x the %.0f MiB budget (goal: turned, <= 1.00 x) %s\n",
      done ? "turned" : "NOT turned", peakMiB, peakMiB / budgetMiB, budgetMiB, met ? "met" : "MISSED");
  std::printf("  memory files at most %.1f MiB, the budget held at most %.1f MiB; against before: peak %.3f x\n",
              static_cast<double>(memoryFileKiB) / 1024.0, static_cast<double>(leased) / 1048576.0,
              peakMiB / kBeforeMiB);
  return met;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 5 && std::string(argv[1]) == "--rotation-run") return rotationRun(argv[2], argv[3], argv[4]);
  bench::Arguments arguments(argc, argv, "[ORDINARY_PHOTOGRAPHS]");
  const int ordinaryCount = static_cast<int>(arguments.count(40));
  arguments.end();
  std::printf("generating files...\n");
  bool all = thumbnailsBesideARotation(ordinaryCount);
  all = largePngRotation() && all;
  return all ? 0 : 1;
}
