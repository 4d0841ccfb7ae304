// Measures the photo library against its goals and prints the ratios, all within one run:
//   1. a cold index of 5,000 generated photographs against `exiv2 -g Exif.Photo.DateTimeOriginal`
//      over the same files (goal: at least 2x faster);
//   2. a warm full pass with nothing changed (goal: at most 5 % of the cold index);
//   3. a one-day window fetch from a 50,000-row index (goal: under 20 ms);
//   4. the processor time of indexing one crafted file of bytes where a marker is due: 12 MiB of
//      the pattern 00 FF 01 after the start marker and 12 MiB of empty scan headers (goal: well
//      under a second each; a walk that re-reads what it has read for every skip takes tens of
//      seconds), and 200 MB of plain stray bytes (goal: no slower than the 1.5-2.2 s of the
//      plain walk).
// Usage: photo_library_bench [photo count]   or   photo_library_bench stray (part 4 alone)
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "arguments.hpp"
#include "orvale/photos/metadata_index.hpp"
#include "orvale/photos/photo_library.hpp"
#include "orvale/testing/photo_fixtures.hpp"

extern char** environ;

namespace {

using namespace orvale;
using Clock = std::chrono::steady_clock;

double millisecondsSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

photos::Date utcDay(int dayOffset, int second) {
  using namespace std::chrono;
  return photos::Date(sys_days(year(2023) / 1 / 1) + days(dayOffset) + seconds(second));
}

std::vector<std::filesystem::path> generatePhotos(const std::filesystem::path& root, int count, bool cameraLike) {
  const auto base = testkit::plainJpeg(1024, 768);
  std::vector<std::filesystem::path> files;
  for (int i = 0; i < count; ++i) {
    testkit::JpegFixture fixture;
    fixture.cameraLike = cameraLike;
    char date[32];
    std::snprintf(date, sizeof date, "2023:%02d:%02d %02d:%02d:%02d", 1 + i % 12, 1 + i % 28, i % 24, i % 60,
                  (i * 7) % 60);
    fixture.dateTimeOriginal = date;
    if (i % 3 == 0) fixture.gps = testkit::GPSPosition{48.0 + (i % 100) * 0.01, -3.0 + (i % 50) * 0.02};
    auto file = root / ("roll-" + std::to_string(i / 100)) / ("IMG_" + std::to_string(i) + ".jpg");
    testkit::writeFile(file, testkit::withExif(base, fixture));
    files.push_back(file);
  }
  return files;
}

// Wall time of the exiv2 tool reading the capture date of every file; its output goes to
// `output`, so the caller can check that every file was read.
double anchorMilliseconds(const std::vector<std::filesystem::path>& files, const std::filesystem::path& output) {
  std::vector<std::string> args = {"exiv2", "-q", "-g", "Exif.Photo.DateTimeOriginal"};
  for (const auto& file : files) args.push_back(file.string());
  std::vector<char*> argv;
  for (auto& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  auto start = Clock::now();
  pid_t pid = 0;
  if (posix_spawnp(&pid, "exiv2", &actions, nullptr, argv.data(), environ) != 0) {
    posix_spawn_file_actions_destroy(&actions);
    return -1;
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  double elapsed = millisecondsSince(start);
  posix_spawn_file_actions_destroy(&actions);
  return elapsed;
}

// Goals 1 and 2 over one generated set of photographs.
void measureIndexing(const testkit::TemporaryFolder& temp, const std::string& name, int count, bool cameraLike) {
  const auto root = temp.path() / name;
  std::printf("%s: generating %d photographs...\n", name.c_str(), count);
  auto files = generatePhotos(root, count, cameraLike);

  // Best of three each, alternating, every index built from nothing.
  double anchor = 1e300, cold = 1e300, warm = 1e300, current = 1e300;
  for (int run = 0; run < 3; ++run) {
    const auto anchorOutput = temp.path() / "exiv2-output.txt";
    double a = anchorMilliseconds(files, anchorOutput);
    if (a < 0) {
      std::printf("exiv2 not found: install the exiv2 package for the anchor\n");
      std::exit(1);
    }
    std::ifstream lines(anchorOutput);
    const auto dated = std::count(std::istreambuf_iterator<char>(lines), {}, '\n');
    if (dated != count) std::printf("exiv2 printed %ld dates for %d files\n", static_cast<long>(dated), count);
    anchor = std::min(anchor, a);

    const auto database = temp.path() / (name + "-index-" + std::to_string(run) + ".sqlite3");
    auto start = Clock::now();
    photos::FolderPhotoLibrary library(photos::PhotoLibraryConfig{.root = root,
                                                                  .indexDatabase = database,
                                                                  .edits = {.folder = temp.path() / "edits"},
                                                                  .videoExportFolder = temp.path() / "videos",
                                                                  .log = nullptr,
                                                                  .readerThreads = 0});
    library.ensureCurrent();
    cold = std::min(cold, millisecondsSince(start));
    if (library.index().count() != count) {
      std::printf("index holds %lld of %d photographs\n", static_cast<long long>(library.index().count()), count);
      std::exit(1);
    }

    // A full pass with nothing changed: what a start with a warm index costs.
    start = Clock::now();
    auto stats = library.rescan();
    warm = std::min(warm, millisecondsSince(start));
    if (stats.read != 0) std::printf("warm pass read %lld files\n", static_cast<long long>(stats.read));

    // What a fetch pays when the background thread is up to date.
    start = Clock::now();
    for (int i = 0; i < 1000; ++i) library.ensureCurrent();
    current = std::min(current, millisecondsSince(start) / 1000);
  }
  std::printf("  cold index: %.1f ms on %u threads; exiv2 -g Exif.Photo.DateTimeOriginal: %.1f ms\n", cold,
              std::thread::hardware_concurrency(), anchor);
  std::printf("  ratio exiv2 / index = %.2fx (goal >= 2x)\n", anchor / cold);
  std::printf("  warm full pass, nothing changed: %.1f ms = %.1f %% of cold (goal <= 5 %%)\n", warm, 100 * warm / cold);
  std::printf("  up-to-date check before a fetch: %.4f ms\n", current);
}

double processorSeconds() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  const auto seconds = [](const timeval& time) { return static_cast<double>(time.tv_sec) + time.tv_usec / 1e6; };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// A JPEG start marker followed by `pattern` repeated up to `size` bytes.
void writeCrafted(const std::filesystem::path& file, const std::vector<std::uint8_t>& pattern, size_t size) {
  std::vector<std::uint8_t> block;
  while (block.size() < (1u << 20)) block.insert(block.end(), pattern.begin(), pattern.end());
  std::ofstream out(file, std::ios::binary);
  out.write("\xFF\xD8", 2);
  for (size_t written = 2; written < size;) {
    const size_t now = std::min(block.size(), size - written);
    out.write(reinterpret_cast<const char*>(block.data()), static_cast<std::streamsize>(now));
    written += now;
  }
}

// Goal 4: one folder per crafted file, each indexed from nothing; none of them is a photograph.
void measureStrayBytes(const testkit::TemporaryFolder& temp) {
  struct Crafted {
    const char* name;
    std::vector<std::uint8_t> pattern;
    size_t size;
    const char* goal;
  };
  const Crafted crafted[] = {
      {"12 MiB of 00 FF 01", {0x00, 0xFF, 0x01}, 12u << 20, "well under 1 s"},
      {"12 MiB of empty scan headers FF DA 00 02", {0xFF, 0xDA, 0x00, 0x02}, 12u << 20, "well under 1 s"},
      {"200 MB of plain stray bytes", {0x2A}, 200'000'000, "no slower than 1.5-2.2 s"},
  };
  int folder = 0;
  for (const auto& file : crafted) {
    const auto root = temp.path() / ("stray-" + std::to_string(++folder));
    std::filesystem::create_directories(root);
    writeCrafted(root / "crafted.jpg", file.pattern, file.size);
    double best = 1e300, bestWall = 1e300;
    for (int run = 0; run < 3; ++run) {
      photos::FolderPhotoLibrary library(photos::PhotoLibraryConfig{
          .root = root,
          .indexDatabase = temp.path() / ("stray-" + std::to_string(folder) + "-" + std::to_string(run) + ".sqlite3"),
          .edits = {.folder = temp.path() / "edits"},
          .videoExportFolder = temp.path() / "videos",
          .log = nullptr,
          .readerThreads = 0});
      const double start = processorSeconds();
      const auto wallStart = Clock::now();
      library.ensureCurrent();
      best = std::min(best, processorSeconds() - start);
      bestWall = std::min(bestWall, millisecondsSince(wallStart) / 1000);
      if (library.index().count() != 0) std::printf("  %s was listed\n", file.name);
    }
    std::printf("index of one file, %s: %.4f s of processor time, %.4f s wall (goal: %s)\n", file.name, best, bestWall,
                file.goal);
    std::filesystem::remove_all(root);
  }
}

}  // namespace

int main(int argc, char** argv) {
  bench::Arguments arguments(argc, argv, "[PHOTOGRAPHS | stray]");
  const bool stray = arguments.take("stray");
  const int count = stray ? 0 : static_cast<int>(arguments.count(5000));
  arguments.end();
  testkit::TemporaryFolder temp;
  if (stray) {
    measureStrayBytes(temp);
    return 0;
  }
  // 1024 x 768 photographs: with only a capture date and (every third) GPS position, and with
  // the EXIF block of a camera (some forty tags and a thumbnail).
  measureIndexing(temp, "compact", count, false);
  measureIndexing(temp, "camera-like", count, true);

  // 3. A one-day window from a 50,000-row index: 100 photographs a day over 500 days.
  const auto emptyRoot = temp.path() / "empty";
  std::filesystem::create_directories(emptyRoot);
  photos::MetadataIndex index(temp.path() / "large.sqlite3", emptyRoot);
  photos::IndexChanges rows;
  for (int i = 0; i < 50000; ++i) {
    photos::IndexedFile file;
    file.identifier = "roll-" + std::to_string(i / 1000) + "/IMG_" + std::to_string(i) + ".jpg";
    file.size = 3'000'000 + i;
    file.modifiedNs = 1'700'000'000'000'000'000 + i;
    file.mediaType = i % 20 == 0 ? photos::MediaType::video : photos::MediaType::image;
    file.creationDate = utcDay(i / 100, (i % 100) * 800);
    file.pixelWidth = 4032;
    file.pixelHeight = 3024;
    rows.upserted.push_back(std::move(file));
  }
  index.apply(rows);
  const std::vector<photos::MediaType> both = {photos::MediaType::image, photos::MediaType::video};
  double best = 1e300;
  size_t matched = 0;
  for (int run = 0; run < 50; ++run) {
    const int day = (run * 37) % 500;
    auto start = Clock::now();
    auto found = index.window(utcDay(day, 0), utcDay(day + 1, -1), both, 10001);
    std::vector<photos::LibraryAsset> assets;
    for (const auto& row : found) assets.push_back(row.asset());
    best = std::min(best, millisecondsSince(start));
    matched = assets.size();
  }
  std::printf("one-day window fetch from a %lld-row index: %.3f ms for %zu assets (goal < 20 ms)\n",
              static_cast<long long>(index.count()), best, matched);

  measureStrayBytes(temp);
  return 0;
}
