// The memory of decoding pictures whose headers claim more than their data holds, and of whole
// progressive photographs, each case in a child process of its own so that its peak memory (its
// resident memory, its decoder processes' and the memory files they hold) is its own:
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
//   5. TIFF layouts and rotations: three planar 12,000 x 12,000 TIFFs in one strip a plane at
//      once (2,097 MiB above the process before planes were counted; goal: within the budget,
//      every picture), a flat 20,000 x 20,000 TIFF in one deflated strip (refused before; goal:
//      its thumbnail, within the budget), and the rotation of a flat 20,000 x 20,000 PNG (2,762 MB
//      before its render was counted; goal: peak within the budget, though counted at the budget's
//      largest lease);
//   6. rotations whose edit crossed in a memory file before it was written straight into its file:
//      a flat 16,000 x 16,000 TIFF (1,818 MiB with the memory file of its uncompressed RGBA edit
//      before; goal: above the process within its lease, the lease within the budget), and a flat
//      48-megapixel HEIF photograph, refused before as asking for 2,483 MiB (goal: turned, within
//      that);
//   7. the time of a thumbnail of a whole 12-megapixel progressive photograph with a stray byte that
//      libjpeg warns about (which takes a second look at its data), against the same photograph
//      without it: the stray byte before the first scan (a warning while the headers are read) and
//      before the last (a warning while the data is read).
// With --layouts it prints instead, for TIFF layouts of 4,000 x 3,000 and 8,000 x 8,000 pixels and
// each operation (thumbnail, full image, rotation), the peak memory above the process's own beside
// what the decode was counted at.
// Usage: decode_memory_bench [--layouts]
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>
#include <utility>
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

enum class Operation { thumbnail, fullImage, rotation };

const char* nameOf(Operation operation) {
  switch (operation) {
    case Operation::thumbnail: return "thumbnail";
    case Operation::fullImage: return "full image";
    case Operation::rotation: return "rotation";
  }
  return "";
}

// Child: the operation on every photograph in root, all asked for at once (thumbnails through the
// loader); writes "seconds pictures photographs peakKiB aboveKiB mostLeasedBytes memoryFileKiB"
// to report: the peak of the process, its decoder processes and the memory files they hold, that
// peak above the process's own once its library is open, the most the decode budget held, and the
// most the memory files held. The decoders and memory files are sampled while the operations run;
// the process's own peak is read by the child itself (the one the kernel reports to the parent
// starts from the parent's own) and is the least the peak can be.
int operationRun(Operation operation, const std::filesystem::path& root, const std::filesystem::path& report) {
  photos::FolderPhotoLibrary library(bench::scratchLibraryConfig(root, root.parent_path()));
  library.ensureCurrent();
  const std::vector<photos::MediaType> images = {photos::MediaType::image};
  std::vector<std::string> identifiers;
  for (const auto& file : library.index().mostRecent(images, 1000)) identifiers.push_back(file.identifier);
  auto decoder = std::make_shared<photos::LibraryImageDecoder>(library);
  photos::ThumbnailLoader loader(decoder);
  photos::PhotoRotationService rotation(library, {.applicationIdentifier = "app.orvale.Orvale"});
  const auto make = [&](const std::string& identifier) {
    switch (operation) {
      case Operation::thumbnail: return loader.loadThumbnail(identifier, kEdgePoints) != nullptr;
      case Operation::fullImage: return decoder->fullImage(identifier, {}).has_value();
      case Operation::rotation:
        try {
          rotation.rotate(identifier, 1);
          return true;
        } catch (const std::exception&) {
          return false;
        }
    }
    return false;
  };
  const long baseKiB = bench::resetPeakResident();
  // What the budget holds, and the memory of the processes and their memory files, sampled while
  // the operations run.
  std::atomic<bool> running = true;
  std::atomic<std::int64_t> mostLeased = 0;
  long mostTreeKiB = 0, mostMemoryFileKiB = 0;
  std::jthread sampler([&] {
    for (int sample = 0; running; ++sample) {
      mostLeased = std::max(mostLeased.load(), photos::detail::sharedDecodeBudget().inUse());
      if (sample % 5 == 0) {
        const bench::TreeMemory tree = bench::treeMemory();
        mostTreeKiB = std::max(mostTreeKiB, tree.totalKiB());
        mostMemoryFileKiB = std::max(mostMemoryFileKiB, tree.memoryFileKiB);
      }
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
  });
  std::atomic<int> made = 0;
  const auto start = Clock::now();
  {
    std::vector<std::jthread> requesters;
    for (const auto& identifier : identifiers) {
      requesters.emplace_back([&, identifier] {
        if (make(identifier)) ++made;
      });
    }
  }
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  running = false;
  sampler.join();
  const long peakKiB = std::max(bench::statusKiB("VmHWM"), mostTreeKiB);
  std::ofstream(report) << seconds << " " << made.load() << " " << identifiers.size() << " " << peakKiB << " "
                        << peakKiB - baseKiB << " " << mostLeased.load() << " " << mostMemoryFileKiB << "\n";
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
  Operation operation = Operation::thumbnail;
  // The goal is the peak above the process's own within what the budget held.
  bool withinLease = false;
};

struct Outcome {
  bool met = false;
  double seconds = 0;
};

struct Measured {
  int status = -1;
  double seconds = 0;
  int made = 0, total = 0;
  long peakKiB = 0, aboveKiB = 0;
  std::int64_t leasedBytes = 0;
  long memoryFileKiB = 0;
};

Measured measure(const testkit::TemporaryFolder& temp, const std::string& name,
                 const std::vector<testkit::NamedBytes>& files, Operation operation) {
  const auto folder = temp.path() / name;
  const auto root = folder / "Pictures";
  std::filesystem::remove_all(folder);
  for (const auto& [file, bytes] : files) testkit::writeFile(root / file, bytes);
  const auto report = folder / "report.txt";
  const auto child = bench::runAndWait({"/proc/self/exe", "--operation-run",
                                        std::to_string(static_cast<int>(operation)), root.string(), report.string()});
  Measured m;
  m.status = child.status;
  std::ifstream(report) >> m.seconds >> m.made >> m.total >> m.peakKiB >> m.aboveKiB >> m.leasedBytes >>
      m.memoryFileKiB;
  std::filesystem::remove_all(folder);
  return m;
}

Outcome runCase(const testkit::TemporaryFolder& temp, const Case& c) {
  const Measured m = measure(temp, c.name, c.files, c.operation);
  const double peakMiB = static_cast<double>(m.peakKiB) / 1024.0;
  const double aboveMiB = static_cast<double>(m.aboveKiB) / 1024.0;
  const double leasedMiB = static_cast<double>(m.leasedBytes) / 1048576.0;
  const bool picturesAsExpected = m.total == static_cast<int>(c.files.size()) && m.made == (c.pictures ? m.total : 0);
  const bool withinLease = !c.withinLease || (aboveMiB <= leasedMiB && leasedMiB <= c.goalMiB);
  const bool met = m.status == 0 && m.peakKiB > 0 && picturesAsExpected && peakMiB <= c.goalMiB && withinLease;
  std::printf(
      "%s\n  %d of %d pictures in %.2f s, peak memory (resident, decoders and memory files) %.1f MiB (goal: %s, "
      "<= %.0f MiB) %s\n",
      c.name.c_str(), m.made, m.total, m.seconds, peakMiB, c.pictures ? "every picture" : "no picture", c.goalMiB,
      met ? "met" : "MISSED");
  std::printf("  above the process %.1f MiB, memory files at most %.1f MiB, the budget held at most %.1f MiB%s\n",
              aboveMiB, static_cast<double>(m.memoryFileKiB) / 1024.0, leasedMiB,
              c.withinLease ? " (goal: above <= held <= budget)" : "");
  if (c.beforeMiB > 0) {
    std::printf("  against before: peak %.3f x", peakMiB / c.beforeMiB);
    if (c.beforeSeconds > 0) std::printf(", time %.4f x", m.seconds / c.beforeSeconds);
    std::printf("\n");
  }
  return {met, m.seconds};
}

// The TIFF layouts the image library reads differently, written by tiffcp from a noise picture.
int measureLayouts() {
  struct Layout {
    const char* name;
    const char* options;
  };
  const Layout layouts[] = {
      {"strips of 128 rows", ""},
      {"one strip", "-r 100000"},
      {"deflated strips of 64 rows", "-c zip -r 64"},
      {"one deflated strip", "-c zip -r 100000"},
      {"tiles of 256", "-t -w 256 -l 256"},
      {"planes in strips of 128 rows", "-p separate"},
      {"planes in one strip", "-p separate -r 100000"},
      {"deflated planes in one strip", "-p separate -c zip -r 100000"},
  };
  testkit::TemporaryFolder temp;
  std::printf("%-30s %-12s %10s %10s %10s\n", "layout", "operation", "above MiB", "held MiB", "above/held");
  for (const auto& [width, height] : {std::pair{4000, 3000}, std::pair{8000, 8000}}) {
    const auto strips = *testkit::encodedPicture(width, height, false, ".tif");
    for (const auto& layout : layouts) {
      const auto bytes = std::string(layout.options).empty() ? strips : testkit::tiffCopy(strips, layout.options);
      for (const auto operation : {Operation::thumbnail, Operation::fullImage, Operation::rotation}) {
        const Measured m = measure(temp, "layout", {{"layout.tif", bytes}}, operation);
        const double above = static_cast<double>(m.aboveKiB) / 1024.0;
        const double held = static_cast<double>(m.leasedBytes) / 1048576.0;
        std::printf("%-30s %-12s %10.1f %10.1f %10.2f %s %dx%d\n", layout.name, nameOf(operation), above, held,
                    above / held, m.made == 1 ? "" : "(no picture)", width, height);
      }
    }
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 5 && std::string(argv[1]) == "--operation-run") {
    return operationRun(static_cast<Operation>(std::stoi(argv[2])), argv[3], argv[4]);
  }
  if (argc == 2 && std::string(argv[1]) == "--layouts") return measureLayouts();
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

  Case planes{"3 planar TIFFs of 12000 x 12000 in one strip a plane at once", {}, true, budgetMiB, 2097};
  const auto planar = testkit::tiffCopy(*testkit::encodedPicture(12000, 12000, true, ".tif[compression=deflate]"),
                                        "-p separate -c zip -r 12000");
  for (int i = 0; i < 3; ++i) planes.files.push_back({"planes-" + std::to_string(i) + ".tif", planar});
  cases.push_back(std::move(planes));
  cases.push_back(
      {"a flat TIFF of 20000 x 20000 in one deflated strip",
       {{"one strip.tif", *testkit::encodedPicture(20000, 20000, true, ".tif[compression=deflate,tile_height=20000]")}},
       true,
       budgetMiB});
  // Counted at the largest lease, which leaves the small decodes their share: it holds more than
  // that, within the budget.
  cases.push_back({"the rotation of a flat PNG of 20000 x 20000",
                   {{"flat.png", *testkit::encodedPicture(20000, 20000, true, ".png[compression=9]")}},
                   true,
                   budgetMiB,
                   2762 * 1e6 / 1048576,
                   0,
                   Operation::rotation,
                   false});

  cases.push_back({"the rotation of a flat TIFF of 16000 x 16000",
                   {{"flat.tif", *testkit::encodedPicture(16000, 16000, true, ".tif")}},
                   true,
                   budgetMiB,
                   1818,
                   0,
                   Operation::rotation,
                   true});
  if (const auto heif = testkit::encodedPicture(8064, 6048, true, ".heic")) {
    cases.push_back({"the rotation of a flat 48 MP HEIF photograph (8064 x 6048)",
                     {{"phone.heic", *heif}},
                     true,
                     2483,
                     0,
                     0,
                     Operation::rotation});
  }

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
