// The memory of decoding pictures whose headers claim more than their data holds, and of whole
// progressive photographs, each case in a child process of its own so that its peak resident
// memory is its own:
//   1. one thumbnail of a file of a few kilobytes whose progressive 4:4:4 frame claims
//      22,360 x 22,360 pixels (goal: no picture, peak <= 512 MiB);
//   2. the grid's thumbnails of 8 such files claiming 8,000 x 8,000, all asked for at once
//      (goal: peak within the decode budget);
//   3. thumbnails of a whole 12-megapixel and 48-megapixel progressive photograph (goal: a picture);
//   4. files far shorter than their claim: a 19.7 KB progressive 4:2:0 JPEG claiming 22,000 x 22,000
//      (1,436 MB and about 15 s of CPU a thumbnail before it was refused unread), a 43-byte GIF
//      claiming the same (1,958 MB, 29 s), eight 43-byte GIFs claiming 8,000 x 8,000 at once
//      (1,781 MB); and pictures held whole: four flat interlaced PNGs of 12,000 x 12,000 at once
//      (1,765 MiB, over the budget) (goal: within the budget, ratio against those figures);
//   5. the time of a thumbnail of a whole 12-megapixel progressive photograph with a stray byte that
//      libjpeg warns about (which takes a second look at its data), against the same photograph
//      without it: the stray byte before the first scan (a warning while the headers are read) and
//      before the last (a warning while the data is read).
// Usage: decode_memory_bench
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "arguments.hpp"
#include "child_process.hpp"
#include "decode_budget.hpp"
#include "orvale/photos/photo_library.hpp"
#include "orvale/photos/thumbnails.hpp"
#include "orvale/testing/photo_fixtures.hpp"
#include "peak_resident.hpp"
#include "scratch_library.hpp"

namespace {

using namespace orvale;
using Clock = std::chrono::steady_clock;

constexpr double kEdgePoints = 130;  // 260 pixels

// Child: a thumbnail of every photograph in root, all asked for at once through the loader;
// writes "seconds pictures photographs peakKiB" to report. The peak is read by the child itself:
// the one the kernel reports to the parent starts from the parent's own.
int thumbnailRun(const std::filesystem::path& root, const std::filesystem::path& report) {
  photos::FolderPhotoLibrary library(bench::scratchLibraryConfig(root, root.parent_path()));
  library.ensureCurrent();
  const std::vector<photos::MediaType> images = {photos::MediaType::image};
  std::vector<std::string> identifiers;
  for (const auto& file : library.index().mostRecent(images, 1000)) identifiers.push_back(file.identifier);
  photos::ThumbnailLoader loader(std::make_shared<photos::LibraryImageDecoder>(library));
  std::atomic<int> made = 0;
  const auto start = Clock::now();
  {
    std::vector<std::jthread> requesters;
    for (const auto& identifier : identifiers) {
      requesters.emplace_back([&] {
        if (loader.loadThumbnail(identifier, kEdgePoints)) ++made;
      });
    }
  }
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  std::ofstream(report) << seconds << " " << made.load() << " " << identifiers.size() << " "
                        << bench::statusKiB("VmHWM") << "\n";
  return 0;
}

// The JPEG with a zero byte before its scan header number `scan` (from 0; -1 for the last).
testkit::Bytes strayByteBeforeScan(testkit::Bytes jpeg, int scan) {
  std::vector<std::size_t> scans;
  for (std::size_t i = 0; i + 1 < jpeg.size(); ++i)
    if (jpeg[i] == 0xFF && jpeg[i + 1] == 0xDA) scans.push_back(i);
  const std::size_t at = scan < 0 ? scans.back() : scans.at(static_cast<std::size_t>(scan));
  jpeg.insert(jpeg.begin() + static_cast<std::ptrdiff_t>(at), 0x00);
  return jpeg;
}

struct Case {
  std::string name;
  std::vector<testkit::NamedBytes> files;
  bool pictures;   // whether the files should give pictures
  double goalMiB;  // the peak's goal
  // The peak and the CPU seconds measured before such files were counted or refused unread; 0 for
  // none.
  double beforeMiB = 0;
  double beforeSeconds = 0;
};

struct Outcome {
  bool met = false;
  double seconds = 0;
};

Outcome runCase(const testkit::TemporaryFolder& temp, const Case& c) {
  const auto folder = temp.path() / c.name;
  const auto root = folder / "Pictures";
  std::filesystem::remove_all(folder);
  for (const auto& [name, bytes] : c.files) testkit::writeFile(root / name, bytes);
  const auto report = folder / "report.txt";
  const auto child = bench::runAndWait({"/proc/self/exe", "--thumbnail-run", root.string(), report.string()});
  double seconds = 0;
  int made = 0, total = 0;
  long peakKiB = 0;
  std::ifstream(report) >> seconds >> made >> total >> peakKiB;
  const double peakMiB = static_cast<double>(peakKiB) / 1024.0;
  const bool picturesAsExpected = total == static_cast<int>(c.files.size()) && made == (c.pictures ? total : 0);
  const bool met = child.status == 0 && peakKiB > 0 && picturesAsExpected && peakMiB <= c.goalMiB;
  std::printf("%s\n  %d of %d pictures in %.2f s, peak resident memory %.1f MiB (goal: %s, <= %.0f MiB) %s\n",
              c.name.c_str(), made, total, seconds, peakMiB, c.pictures ? "every picture" : "no picture", c.goalMiB,
              met ? "met" : "MISSED");
  if (c.beforeMiB > 0) {
    std::printf("  against before: peak %.3f x", peakMiB / c.beforeMiB);
    if (c.beforeSeconds > 0) std::printf(", time %.4f x", seconds / c.beforeSeconds);
    std::printf("\n");
  }
  return {met, seconds};
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::string(argv[1]) == "--thumbnail-run") return thumbnailRun(argv[2], argv[3]);
  bench::Arguments(argc, argv, "").end();

  const double budgetMiB = static_cast<double>(photos::detail::kDecodeBudgetBytes) / 1048576.0;
  std::printf("decode budget: %.0f MiB\ngenerating files...\n", budgetMiB);
  std::vector<Case> cases;
  cases.push_back({"one progressive file claiming 22360 x 22360",
                   {{"claims.jpg", testkit::progressiveJpegClaimingSize(22360, 22360)}},
                   false,
                   512});
  Case eight{"8 progressive files claiming 8000 x 8000 at once", {}, false, budgetMiB};
  for (int i = 0; i < 8; ++i)
    eight.files.push_back({"claims-" + std::to_string(i) + ".jpg", testkit::progressiveJpegClaimingSize(8000, 8000)});
  cases.push_back(std::move(eight));
  cases.push_back({"a whole 12 MP progressive photograph (4:2:0)",
                   {{"photo.jpg", testkit::progressiveJpeg(4000, 3000, true)}},
                   true,
                   budgetMiB});
  cases.push_back({"a whole 48 MP progressive photograph (4:2:0)",
                   {{"photo.jpg", testkit::progressiveJpeg(8000, 6000, true)}},
                   true,
                   budgetMiB});
  cases.push_back({"a whole 48 MP progressive photograph (4:4:4)",
                   {{"photo.jpg", testkit::progressiveJpeg(8000, 6000, false)}},
                   true,
                   budgetMiB});

  cases.push_back({"a progressive 4:2:0 file of a few KB claiming 22000 x 22000",
                   {{"claims.jpg", testkit::progressiveJpegClaimingSize(22000, 22000, true)}},
                   false,
                   512,
                   1436 * 1e6 / 1048576,
                   15});
  cases.push_back({"a 43-byte GIF claiming 22000 x 22000",
                   {{"claims.gif", testkit::gifClaimingSize(22000, 22000)}},
                   false,
                   512,
                   1958 * 1e6 / 1048576,
                   29});
  Case gifs{"8 43-byte GIFs claiming 8000 x 8000 at once", {}, false, budgetMiB, 1781 * 1e6 / 1048576};
  for (int i = 0; i < 8; ++i)
    gifs.files.push_back({"claims-" + std::to_string(i) + ".gif", testkit::gifClaimingSize(8000, 8000)});
  cases.push_back(std::move(gifs));
  Case interlaced{"4 flat interlaced PNGs of 12000 x 12000 at once", {}, true, budgetMiB, 1765};
  const auto flat = testkit::encodedPicture(12000, 12000, true, ".png[interlace,compression=9]");
  for (int i = 0; i < 4; ++i) interlaced.files.push_back({"flat-" + std::to_string(i) + ".png", *flat});
  cases.push_back(std::move(interlaced));

  const auto photo = testkit::progressiveJpeg(4000, 3000, true);
  const Case retries[] = {
      {"the 12 MP progressive photograph again", {{"photo.jpg", photo}}, true, budgetMiB},
      {"with a stray byte before its first scan", {{"photo.jpg", strayByteBeforeScan(photo, 0)}}, true, budgetMiB},
      {"with a stray byte before its last scan", {{"photo.jpg", strayByteBeforeScan(photo, -1)}}, true, budgetMiB},
  };

  testkit::TemporaryFolder temp;
  bool all = true;
  for (const auto& c : cases) all = runCase(temp, c).met && all;
  // Best of three each, in turn: the machine's load moves single runs.
  std::vector<Outcome> timed(std::size(retries), Outcome{true, 1e300});
  for (int run = 0; run < 3; ++run) {
    for (std::size_t i = 0; i < std::size(retries); ++i) {
      const Outcome outcome = runCase(temp, retries[i]);
      timed[i] = {timed[i].met && outcome.met, std::min(timed[i].seconds, outcome.seconds)};
    }
  }
  for (const auto& outcome : timed) all = outcome.met && all;
  std::printf(
      "second look of a warned-about progressive photograph against its plain decode: %.2f x (first scan), "
      "%.2f x (last scan)\n",
      timed[1].seconds / timed[0].seconds, timed[2].seconds / timed[0].seconds);
  return all ? 0 : 1;
}
