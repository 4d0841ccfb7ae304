// The CPU time of each decode of a 640 x 480 photograph behind a run of empty APP1 segments
// (FF E1 00 02, as many as fill 64 KiB, 256 KiB and 12 MiB), against the same photograph without
// them: its thumbnail, full image, export preview and rotation, one after the other in this
// process, the best of a few runs each, and the same photograph behind as many comments, which
// libjpeg never keeps. Goals: <= 3 x the plain photograph behind 64 and 256 KiB; <= 2 x the
// comments behind the largest run (its segments are never kept, so it costs reading them).
// Usage: segment_run_bench [largest run in KiB (12288)] [runs of each (3)]
#include <time.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "arguments.hpp"
#include "orvale/photos/image_decoder.hpp"
#include "orvale/photos/photo_export.hpp"
#include "orvale/photos/photo_library.hpp"
#include "orvale/photos/photo_rotation_service.hpp"
#include "orvale/testing/photo_fixtures.hpp"
#include "scratch_library.hpp"

namespace {

using namespace orvale;

double cpuSeconds() {
  timespec now{};
  ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// The photograph with `bytes` bytes of the four-byte segment in front of its own segments.
testkit::Bytes behindRun(const testkit::Bytes& jpeg, std::uint8_t marker, size_t bytes) {
  testkit::Bytes out = {0xFF, 0xD8};
  out.reserve(bytes + jpeg.size());
  for (size_t i = 0; i < bytes / 4; ++i) out.insert(out.end(), {0xFF, marker, 0x00, 0x02});
  out.insert(out.end(), jpeg.begin() + 2, jpeg.end());
  return out;
}

struct Shape {
  std::string label;
  testkit::Bytes bytes;
};

constexpr const char* kOperations[] = {"thumbnail", "full image", "export preview", "rotation"};

}  // namespace

int main(int argc, char** argv) {
  bench::Arguments arguments(argc, argv, "[LARGEST_KIB [RUNS]]");
  const auto largestKiB = static_cast<size_t>(arguments.count(12288));
  const int runs = static_cast<int>(arguments.count(3));
  arguments.end();
  const auto photo = testkit::plainJpeg(640, 480);
  std::vector<Shape> shapes = {{"plain", photo}};
  for (size_t kib : {size_t{64}, size_t{256}, size_t{12288}}) {
    if (kib > largestKiB) continue;
    const std::string size = kib >= 1024 ? std::to_string(kib / 1024) + " MiB" : std::to_string(kib) + " KiB";
    shapes.push_back({size + " of empty APP1", behindRun(photo, 0xE1, kib * 1024)});
    if (kib == largestKiB || kib == 12288)
      shapes.push_back({size + " of comments", behindRun(photo, 0xFE, kib * 1024)});
  }

  testkit::TemporaryFolder temp;
  const auto root = temp.path() / "Pictures";
  // A copy for every rotation: each turns its file's current version, which is then an edit.
  for (size_t s = 0; s < shapes.size(); ++s) {
    for (int run = 0; run < runs; ++run) {
      testkit::writeFile(root / (std::to_string(s) + "-" + std::to_string(run) + ".jpg"), shapes[s].bytes);
    }
  }
  photos::FolderPhotoLibrary library(bench::scratchLibraryConfig(root, temp.path()));
  library.ensureCurrent();
  photos::LibraryImageDecoder decoder(library);
  photos::PhotoRotationService rotation(library, {.applicationIdentifier = "app.orvale.Orvale"});

  // seconds[shape][operation]: the least CPU time of the runs.
  std::vector<std::vector<double>> seconds(shapes.size(), std::vector<double>(std::size(kOperations), 1e300));
  bool all = true;
  for (size_t s = 0; s < shapes.size(); ++s) {
    for (int run = 0; run < runs; ++run) {
      const std::string id = std::to_string(s) + "-" + std::to_string(run) + ".jpg";
      const std::function<bool()> operations[] = {
          [&] { return decoder.thumbnail(id, 260, {}).has_value(); },
          [&] { return decoder.fullImage(id, {}).has_value(); },
          [&] { return photos::PhotoLibraryAccess::loadImportPayload(library, id).record.thumbnailData.has_value(); },
          [&] {
            rotation.rotate(id, 1);
            return true;
          },
      };
      for (size_t o = 0; o < std::size(operations); ++o) {
        const double start = cpuSeconds();
        const bool made = operations[o]();
        seconds[s][o] = std::min(seconds[s][o], cpuSeconds() - start);
        if (!made) {
          std::printf("%s: no %s\n", shapes[s].label.c_str(), kOperations[o]);
          all = false;
        }
      }
    }
  }

  std::printf("%-26s", "CPU seconds");
  for (const char* operation : kOperations) std::printf("%16s", operation);
  std::printf("\n");
  for (size_t s = 0; s < shapes.size(); ++s) {
    std::printf("%-26s", shapes[s].label.c_str());
    for (double value : seconds[s]) std::printf("%16.4f", value);
    std::printf("\n");
  }
  // A run of 64 or 256 KiB costs next to nothing; one of 12 MiB costs reading it, as the same
  // run of comments (which libjpeg never keeps) does.
  const auto ratios = [&](size_t s, size_t anchor, double goal) {
    for (size_t o = 0; o < std::size(kOperations); ++o) {
      const double ratio = seconds[s][o] / seconds[anchor][o];
      std::printf("ratio %s behind %s / %s: %.2f", kOperations[o], shapes[s].label.c_str(),
                  shapes[anchor].label.c_str(), ratio);
      if (goal > 0) std::printf(" (goal <= %.0f)", goal);
      std::printf("\n");
      all = all && (goal <= 0 || ratio <= goal);
    }
  };
  for (size_t s = 1; s < shapes.size(); ++s) {
    const bool comments = shapes[s].label.ends_with("comments");
    const bool large = shapes[s].label.find("MiB") != std::string::npos;
    if (comments) continue;
    ratios(s, 0, large ? 0 : 3);
    if (s + 1 < shapes.size() && shapes[s + 1].label.ends_with("comments")) ratios(s, s + 1, 2);
  }
  return all ? 0 : 1;
}
