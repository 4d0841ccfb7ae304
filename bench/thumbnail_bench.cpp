// Thumbnails of 500 generated 12-megapixel JPEGs at 260 pixels, all in one run:
//   1. through ThumbnailLoader::loadThumbnail (50 requesting threads, the gate admitting 8) against
//      `vipsthumbnail -s 260` over the same files in 8 parallel processes (goal: ratio >= 1.0);
//   2. the peak memory of the thumbnail run (goal: <= 1.5 x the cache bound + 64 MiB), its whole
//      process tree's: the proportional set size (PSS) of the run and of its decoder processes.
// The thumbnail run happens in a child process of this program, so its peak memory is its own.
// Each goal missed prints MISSED, and the program then exits with status 1.
// Usage: thumbnail_bench [photo count]
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "arguments.hpp"
#include "child_process.hpp"
#include "orvale/photos/photo_library.hpp"
#include "orvale/photos/thumbnails.hpp"
#include "orvale/testing/photo_fixtures.hpp"
#include "process_tree.hpp"

namespace {

using namespace orvale;
using Clock = std::chrono::steady_clock;

constexpr int kParallelism = 8;      // the gate's limit, and the anchor's process count
constexpr int kRequesters = 50;      // as many as a grid asks for at once
constexpr double kEdgePoints = 130;  // 260 pixels

double secondsSince(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

photos::PhotoLibraryConfig libraryConfig(const std::filesystem::path& root, const std::filesystem::path& database) {
  return photos::PhotoLibraryConfig{.root = root,
                                    .indexDatabase = database,
                                    .edits = {.folder = root.parent_path() / "edits"},
                                    .videoExportFolder = root.parent_path() / "videos",
                                    .log = nullptr,
                                    .readerThreads = 0};
}

using bench::runAndWait;

// Child: every file through the loader once; writes "seconds thumbnails files peak-KiB" to `report`.
int thumbnailRun(const std::filesystem::path& root, const std::filesystem::path& database,
                 const std::filesystem::path& report) {
  photos::FolderPhotoLibrary library(libraryConfig(root, database));
  library.ensureCurrent();
  const std::vector<photos::MediaType> images = {photos::MediaType::image};
  std::vector<std::string> identifiers;
  for (const auto& file : library.index().mostRecent(images, 0x7fffffff)) identifiers.push_back(file.identifier);

  photos::ThumbnailLoader loader(std::make_shared<photos::LibraryImageDecoder>(library));
  bench::PeakTreeMemory memory;
  std::atomic<size_t> next = 0;
  std::atomic<int> made = 0;
  const auto start = Clock::now();
  {
    std::vector<std::jthread> requesters;
    for (int i = 0; i < kRequesters; ++i) {
      requesters.emplace_back([&] {
        for (size_t n; (n = next++) < identifiers.size();) {
          if (auto thumbnail = loader.loadThumbnail(identifiers[n], kEdgePoints);
              thumbnail && thumbnail->width == 260) {
            ++made;
          }
        }
      });
    }
  }
  const double seconds = secondsSince(start);
  std::ofstream(report) << seconds << " " << made.load() << " " << identifiers.size() << " " << memory.peakKiB()
                        << "\n";
  return 0;
}

// The anchor: the files dealt round-robin to 8 vipsthumbnail processes running at once.
double anchorRun(const std::vector<std::filesystem::path>& files, const std::filesystem::path& output) {
  std::filesystem::remove_all(output);
  std::filesystem::create_directories(output);
  std::vector<std::vector<std::string>> commands(kParallelism);
  for (auto& command : commands) command = {"vipsthumbnail", "-s", "260", "-o", (output / "tn_%s.jpg").string()};
  for (size_t i = 0; i < files.size(); ++i) commands[i % kParallelism].push_back(files[i].string());
  const auto start = Clock::now();
  std::vector<std::thread> processes;
  std::atomic<bool> failed = false;
  for (auto& command : commands) {
    processes.emplace_back([&failed, command] {
      if (runAndWait(command).status != 0) failed = true;
    });
  }
  for (auto& process : processes) process.join();
  const double seconds = secondsSince(start);
  if (failed) {
    std::printf("vipsthumbnail failed: install libvips-tools for the anchor\n");
    std::exit(1);
  }
  return seconds;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 5 && std::string(argv[1]) == "--thumbnail-run") return thumbnailRun(argv[2], argv[3], argv[4]);
  bench::Arguments arguments(argc, argv, "[PHOTOGRAPHS]");
  const int count = static_cast<int>(arguments.count(500));
  arguments.end();

  testkit::TemporaryFolder temp;
  const auto root = temp.path() / "Pictures";
  std::printf("generating %d photographs of 4000 x 3000...\n", count);
  const auto jpeg = testkit::plainJpeg(4000, 3000);
  std::vector<std::filesystem::path> files;
  for (int i = 0; i < count; ++i) {
    files.push_back(
        testkit::writeFile(root / ("roll-" + std::to_string(i / 100)) / ("IMG_" + std::to_string(i) + ".jpg"), jpeg));
  }
  std::printf("  %.1f MB each\n", static_cast<double>(jpeg.size()) / 1e6);
  const auto database = temp.path() / "index.sqlite3";
  {
    photos::FolderPhotoLibrary library(libraryConfig(root, database));
    library.ensureCurrent();
  }

  // Best of three each, alternating; the first anchor run also brings the files into the page cache.
  anchorRun(files, temp.path() / "anchor");
  double ours = 1e300, anchor = 1e300;
  long peakKiB = 0;
  for (int run = 0; run < 3; ++run) {
    anchor = std::min(anchor, anchorRun(files, temp.path() / "anchor"));
    const auto report = temp.path() / "report.txt";
    auto child = runAndWait({"/proc/self/exe", "--thumbnail-run", root.string(), database.string(), report.string()});
    double seconds = 0;
    int made = 0, total = 0;
    long treeKiB = 0;
    std::ifstream(report) >> seconds >> made >> total >> treeKiB;
    if (child.status != 0 || made != total || total != count) {
      std::printf("thumbnail run failed: status %d, %d of %d thumbnails MISSED\n", child.status, made, total);
      return 1;
    }
    ours = std::min(ours, seconds);
    peakKiB = std::max(peakKiB, treeKiB);
  }
  const double boundMiB = 1.5 * photos::kThumbnailCacheCostLimit / 1048576.0 + 64;
  std::printf("thumbnails at 260 px of %d photographs: loadThumbnail %.2f s, vipsthumbnail -s 260 x %d: %.2f s\n",
              count, ours, kParallelism, anchor);
  const bool fast = anchor / ours >= 1.0;
  std::printf("ratio vipsthumbnail / loadThumbnail = %.2f (goal >= 1.0) %s\n", anchor / ours, fast ? "met" : "MISSED");
  const bool small = peakKiB / 1024.0 <= boundMiB;
  std::printf("peak memory of the thumbnail run and its decoder processes (PSS): %.1f MiB (goal <= %.0f MiB) %s\n",
              peakKiB / 1024.0, boundMiB, small ? "met" : "MISSED");
  return fast && small ? 0 : 1;
}
