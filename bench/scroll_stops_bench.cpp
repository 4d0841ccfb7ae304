// A user skimming a folder: its thumbnails asked for by four workers, rounds over the same
// 12-megapixel photographs, with every third request stopped 20 ms after it was asked (as the grid
// stops the load of a cell that scrolled out of view, which ends its decoder process), against
// the same requests with no stop. Then the first thumbnail of a new window, in a program just
// started, against a thumbnail in a decoder process used before: the window opens a second after
// the program started, as the program starts its decoders then. Each run is a process of its
// own; CPU time and memory count its whole process tree, the decoder processes too.
// Both runs are counted per thumbnail delivered, since a stopped request delivers none: what the
// run with stops spends beyond its delivered thumbnails (at the other run's cost each) is what its
// stops cost, each of which ends a decoder and takes a fresh one.
// Goals: a stop costs at most half a thumbnail's CPU time, and the run with stops at most 1.25 x
// the wall time per thumbnail of the run without them (the same half a thumbnail a stop); the
// first thumbnail takes at most 1.2 x a thumbnail in a reused decoder. For reference, the
// thumbnail a worker gets right after its stop against its others.
// Usage: scroll_stops_bench [PHOTOGRAPHS [ROUNDS [WINDOWS]]]
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "arguments.hpp"
#include "child_process.hpp"
#include "orvale/photos/image_decoder.hpp"
#include "orvale/photos/photo_library.hpp"
#include "orvale/testing/photo_fixtures.hpp"
#include "process_tree.hpp"
#include "scratch_library.hpp"

namespace {

using namespace orvale;
using Clock = std::chrono::steady_clock;

constexpr int kWorkers = 4;  // the app's shared workers
constexpr int kEdge = 260;
constexpr auto kStopAfter = std::chrono::milliseconds(20);
// Thumbnails asked for one after another once the first is there, in a decoder used before.
constexpr int kReused = 5;

double secondsSince(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

std::string photoName(int i) { return "IMG_" + std::to_string(i) + ".jpg"; }

double median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

// Child: the requests of `rounds` rounds over the photographs, every third stopped when `stops`;
// writes "wall-seconds cpu-seconds made asked peak-KiB after-stop-seconds others-seconds" to
// `report`, the last two the median of the thumbnails a worker got right after its stop and of its
// others.
int skimRun(bool stops, int photographs, int rounds, const std::filesystem::path& folder,
            const std::filesystem::path& report) {
  photos::FolderPhotoLibrary library(bench::scratchLibraryConfig(folder / "Pictures", folder));
  photos::LibraryImageDecoder decoder(library);
  library.ensureCurrent();
  bench::PeakTreeMemory memory;
  const int asked = photographs * rounds;
  std::atomic<int> next = 0, made = 0;
  std::mutex timesMutex;
  std::vector<double> afterStop, others;
  const double cpuBefore = bench::treeCpuSeconds();
  const auto start = Clock::now();
  {
    std::vector<std::jthread> workers;
    for (int w = 0; w < kWorkers; ++w) {
      workers.emplace_back([&] {
        bool stoppedLast = false;
        for (int n; (n = next++) < asked;) {
          std::stop_source stop;
          std::jthread stopper;
          const bool stopped = stops && n % 3 == 2;
          if (stopped) {
            stopper = std::jthread([&stop](std::stop_token cancelled) {
              std::this_thread::sleep_for(kStopAfter);
              if (!cancelled.stop_requested()) stop.request_stop();
            });
          }
          const auto asking = Clock::now();
          if (decoder.thumbnail(photoName(n % photographs), kEdge, stop.get_token())) {
            ++made;
            if (!stopped) {
              std::lock_guard lock(timesMutex);
              (stoppedLast ? afterStop : others).push_back(secondsSince(asking));
            }
          }
          stopper.request_stop();
          stoppedLast = stopped;
        }
      });
    }
  }
  const double wall = secondsSince(start);
  const double cpu = bench::treeCpuSeconds() - cpuBefore - memory.ownCpuSeconds();
  std::ofstream(report) << wall << " " << cpu << " " << made.load() << " " << asked << " " << memory.peakKiB() << " "
                        << median(afterStop) << " " << median(others) << "\n";
  return 0;
}

// Child: a program opens its first window, `opensAfter` milliseconds after it started (as the
// program does, it started its decoders then); writes "first-seconds reused-seconds".
int windowRun(int opensAfter, const std::filesystem::path& folder, const std::filesystem::path& report) {
  photos::prepareDecoders();
  std::this_thread::sleep_for(std::chrono::milliseconds(opensAfter));
  photos::FolderPhotoLibrary library(bench::scratchLibraryConfig(folder / "Pictures", folder));
  photos::LibraryImageDecoder decoder(library);
  library.ensureCurrent();
  auto start = Clock::now();
  if (!decoder.thumbnail(photoName(0), kEdge, {})) return 1;
  const double first = secondsSince(start);
  std::vector<double> reused;
  for (int i = 1; i <= kReused; ++i) {
    start = Clock::now();
    if (!decoder.thumbnail(photoName(i), kEdge, {})) return 1;
    reused.push_back(secondsSince(start));
  }
  std::sort(reused.begin(), reused.end());
  std::ofstream(report) << first << " " << reused[reused.size() / 2] << "\n";
  return 0;
}

bool judge(const char* what, double ratio, double goal) {
  const bool met = ratio <= goal;
  std::printf("ratio %s: %.2f (goal <= %.3g) %s\n", what, ratio, goal, met ? "met" : "MISSED");
  return met;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 7 && std::string(argv[1]) == "--skim")
    return skimRun(std::string(argv[2]) == "stops", std::stoi(argv[3]), std::stoi(argv[4]), argv[5], argv[6]);
  if (argc == 5 && std::string(argv[1]) == "--window") return windowRun(std::stoi(argv[2]), argv[3], argv[4]);
  bench::Arguments arguments(argc, argv, "[PHOTOGRAPHS [ROUNDS [WINDOWS]]]");
  const int photographs = static_cast<int>(std::max(arguments.count(40), long{kReused + 1}));
  const int rounds = static_cast<int>(arguments.count(5));
  const int windows = static_cast<int>(arguments.count(5));
  arguments.end();
  std::setvbuf(stdout, nullptr, _IOLBF, 0);

  testkit::TemporaryFolder temp;
  std::printf("generating %d photographs of 4000 x 3000...\n", photographs);
  const auto jpeg = testkit::plainJpeg(4000, 3000);
  for (int i = 0; i < photographs; ++i) testkit::writeFile(temp.path() / "Pictures" / photoName(i), jpeg);
  {
    photos::FolderPhotoLibrary library(bench::scratchLibraryConfig(temp.path() / "Pictures", temp.path()));
    library.ensureCurrent();
  }
  const auto report = temp.path() / "report.txt";

  // Each run's costs per thumbnail it delivered; the best of three runs each, alternating.
  struct Skim {
    double wallPerThumbnail = 1e300, cpuPerThumbnail = 1e300;
    double wall = 0, cpu = 0;
    int made = 0, asked = 0;
    long peakKiB = 0;
    double afterStop = 0, others = 0;
  };
  Skim plain, stopped;
  std::vector<Skim> stoppedRuns;
  for (int run = 0; run < 3; ++run) {
    for (const bool stops : {false, true}) {
      const auto child =
          bench::runAndWait({"/proc/self/exe", "--skim", stops ? "stops" : "plain", std::to_string(photographs),
                             std::to_string(rounds), temp.path().string(), report.string()});
      Skim now;
      std::ifstream(report) >> now.wall >> now.cpu >> now.made >> now.asked >> now.peakKiB >> now.afterStop >>
          now.others;
      if (child.status != 0 || now.asked == 0 || now.made == 0 || (!stops && now.made != now.asked)) {
        std::printf("a skim run failed: status %d, %d of %d thumbnails MISSED\n", child.status, now.made, now.asked);
        return 1;
      }
      now.wallPerThumbnail = now.wall / now.made;
      now.cpuPerThumbnail = now.cpu / now.made;
      Skim& best = stops ? stopped : plain;
      const long peak = std::max(best.peakKiB, now.peakKiB);
      if (now.cpuPerThumbnail < best.cpuPerThumbnail) best = now;
      best.wallPerThumbnail = std::min(best.wallPerThumbnail, now.wallPerThumbnail);
      best.peakKiB = peak;
      if (stops) stoppedRuns.push_back(now);
      std::filesystem::remove(report);
    }
  }
  // What a stop costs beyond the thumbnails its run delivered, each at the run without stops' cost.
  const double thumbnailCpu = plain.cpuPerThumbnail;
  double stopCpu = 1e300;
  for (const Skim& run : stoppedRuns) {
    const int stops = run.asked - run.made;
    if (stops > 0) stopCpu = std::min(stopCpu, (run.cpu - run.made * thumbnailCpu) / stops);
  }
  std::printf(
      "%d photographs x %d rounds through %d workers: no stops %.2f s, %.2f CPU-s, peak %.0f MiB (PSS of "
      "the process tree)\n",
      photographs, rounds, kWorkers, plain.wall, plain.cpu, plain.peakKiB / 1024.0);
  std::printf("  every third request stopped %lld ms in: %.2f s, %.2f CPU-s, %d of %d delivered, peak %.0f MiB\n",
              static_cast<long long>(kStopAfter.count()), stopped.wall, stopped.cpu, stopped.made, stopped.asked,
              stopped.peakKiB / 1024.0);
  std::printf(
      "  per thumbnail delivered: %.1f ms CPU and %.1f ms wall without stops, %.1f ms CPU and %.1f ms wall "
      "with them\n",
      plain.cpuPerThumbnail * 1000, plain.wallPerThumbnail * 1000, stopped.cpuPerThumbnail * 1000,
      stopped.wallPerThumbnail * 1000);
  std::printf("  one stop: %.1f ms CPU; one thumbnail: %.1f ms CPU\n", stopCpu * 1000, thumbnailCpu * 1000);
  std::printf("  a worker's thumbnail right after its stop: median %.0f ms; its others: median %.0f ms (%.2f x)\n",
              stopped.afterStop * 1000, stopped.others * 1000, stopped.afterStop / stopped.others);
  std::printf("  CPU per thumbnail delivered with stops / without: %.2f\n",
              stopped.cpuPerThumbnail / plain.cpuPerThumbnail);
  bool met = judge("CPU of a stop / a thumbnail's", stopCpu / thumbnailCpu, 0.5);
  met = judge("wall time per thumbnail delivered with stops / without",
              stopped.wallPerThumbnail / plain.wallPerThumbnail, 1.25) &&
        met;

  // A window opened a second after the program started, as a user opens one (the goal), and the
  // program's first decode at once, with the decoder program's start on its path (for reference).
  for (const int opensAfter : {1000, 0}) {
    std::vector<double> firsts, reused;
    for (int window = 0; window < windows; ++window) {
      const auto child = bench::runAndWait(
          {"/proc/self/exe", "--window", std::to_string(opensAfter), temp.path().string(), report.string()});
      double first = 0, again = 0;
      std::ifstream(report) >> first >> again;
      if (child.status != 0 || first <= 0 || again <= 0) {
        std::printf("a new window's thumbnails failed: status %d MISSED\n", child.status);
        return 1;
      }
      firsts.push_back(first);
      reused.push_back(again);
      std::filesystem::remove(report);
    }
    const double ratio = median(firsts) / median(reused);
    if (opensAfter > 0) {
      std::printf(
          "the first thumbnail of a window opened %d ms after the program started: median %.0f ms; in a "
          "reused decoder: median %.0f ms\n",
          opensAfter, median(firsts) * 1000, median(reused) * 1000);
      met = judge("first thumbnail / reused decoder's", ratio, 1.2) && met;
    } else {
      std::printf(
          "the first thumbnail as the program starts: median %.0f ms (the decoder program starting on its "
          "path); ratio to a reused decoder's: %.2f\n",
          median(firsts) * 1000, ratio);
    }
  }
  return met ? 0 : 1;
}
