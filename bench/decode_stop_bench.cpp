// How soon a stop ends a running decode of a large picture of each format the library decodes
// (progressive JPEG, interlaced PNG, GIF, tiled TIFF, lossless WebP, HEIF), for its thumbnail,
// its full image and its export preview: the decode is stopped once its decoder process has come
// far into the file (a GIF, WebP or HEIF is then inside the one call that decodes it whole).
// Goal: each ends within a second of its stop (ratio = seconds / 1 s <= 1).
// Then what running decodes in decoder processes costs: the CPU time of the thumbnails of ordinary
// 12-megapixel photographs decoded one after another in a decoder process used before, and each
// in a new one as after a stop, against the same decodes in this process, counting the whole
// process tree. Goal: each ratio stays small (<= 1.1 in a decoder used before, <= 1.2 in a new one).
// Usage: decode_stop_bench [EDGE [PHOTOGRAPHS]]
#include <fcntl.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "arguments.hpp"
#include "decode_here.hpp"
#include "decode_reached.hpp"
#include "orvale/base/unique_fd.hpp"
#include "orvale/photos/image_decoder.hpp"
#include "orvale/photos/photo_export.hpp"
#include "orvale/photos/photo_library.hpp"
#include "orvale/testing/photo_fixtures.hpp"
#include "process_tree.hpp"
#include "scratch_library.hpp"

namespace {

using namespace orvale;
using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

using Decode = std::function<void(const std::string&, std::stop_token)>;

struct Large {
  std::string name;
  testkit::Bytes bytes;
  // Where the decode is stopped: far into a file read as it is decoded; at the first read of a
  // file the loader reads whole and then decodes in one call (GIF, WebP, HEIF).
  std::int64_t stopAt;
};

// Seconds from a stop, requested once the decode has read past the picture's point, to the
// decode's end; negative when the decode ended before it came so far, or did not come there in ten
// minutes.
double secondsAfterStop(const Decode& decode, const std::filesystem::path& root, const Large& picture) {
  bench::DecodeReached reached(root / picture.name, picture.stopAt);
  std::stop_source stop;
  Clock::time_point ended;
  std::atomic<bool> done = false;
  std::jthread running([&] {
    decode(picture.name, stop.get_token());
    ended = Clock::now();
    done = true;
  });
  const bool came = reached.wait(600, done);
  const auto stopped = Clock::now();
  stop.request_stop();
  running.join();
  return came ? std::chrono::duration<double>(ended - stopped).count() : -1;
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values.empty() ? 0 : values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  bench::Arguments arguments(argc, argv, "[EDGE [PHOTOGRAPHS]]");
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  const int edge = static_cast<int>(arguments.count(8000));
  const int photographs = static_cast<int>(arguments.count(20));
  arguments.end();

  testkit::TemporaryFolder temp;
  const auto root = temp.path() / "Pictures";
  std::printf("generating a picture of %d x %d in each format and %d photographs of 4000 x 3000...\n", edge, edge,
              photographs);
  std::vector<Large> pictures;
  const auto add = [&](std::string name, std::optional<testkit::Bytes> bytes, bool readWhole = false) {
    if (!bytes) {
      std::printf("%s: this machine cannot write it\n", name.c_str());
      return;
    }
    const auto size = static_cast<std::int64_t>(bytes->size());
    pictures.push_back({std::move(name), std::move(*bytes), readWhole ? 0 : size * 3 / 4});
    testkit::writeFile(root / pictures.back().name, pictures.back().bytes);
  };
  add("progressive.jpg", testkit::progressiveJpeg(edge, edge, false));
  add("interlaced.png", testkit::encodedPicture(edge, edge, false, ".png[interlace,compression=1]"));
  add("flat.gif", testkit::encodedPicture(edge, edge, true, ".gif"), true);
  add("tiled.tif", testkit::encodedPicture(edge, edge, false, ".tif[tile]"));
  add("lossless.webp", testkit::encodedPicture(edge, edge, true, ".webp[lossless]"), true);
  add("photo.heic", testkit::heicBytes(edge, edge), true);
  const auto ordinary = testkit::plainJpeg(4000, 3000);
  for (int i = 0; i < photographs; ++i) testkit::writeFile(root / ("IMG_" + std::to_string(i) + ".jpg"), ordinary);

  photos::FolderPhotoLibrary library(bench::scratchLibraryConfig(root, temp.path()));
  library.ensureCurrent();
  photos::LibraryImageDecoder decoder(library);
  const std::pair<const char*, Decode> decodes[] = {
      {"thumbnail", [&](const std::string& name, std::stop_token stop) { decoder.thumbnail(name, 260, stop); }},
      {"full image", [&](const std::string& name, std::stop_token stop) { decoder.fullImage(name, stop); }},
      {"export preview",
       [&](const std::string& name, std::stop_token stop) {
         photos::PhotoLibraryAccess::loadImportPayload(library, name, {}, stop);
       }},
  };
  bool met = true;
  for (const auto& picture : pictures) {
    for (const auto& [kind, decode] : decodes) {
      const double afterStop = secondsAfterStop(decode, root, picture);
      const bool within = afterStop >= 0 && afterStop <= 1.0;
      met = met && within;
      if (afterStop < 0) {
        std::printf("%s of %s (%zu bytes): the decode ended before its stop point MISSED\n", kind, picture.name.c_str(),
                    picture.bytes.size());
        continue;
      }
      std::printf("%s of %s (%zu bytes): ended %.0f ms after its stop, ratio %.3f (goal <= 1) %s\n", kind,
                  picture.name.c_str(), picture.bytes.size(), afterStop * 1000, afterStop / 1.0,
                  within ? "met" : "MISSED");
    }
  }

  // The same decodes of the same files, in this process and in decoder processes: one used
  // before, and a new one for each decode, as after a stop (which ends its decoder). CPU time
  // counts the whole process tree: this process, the decoder program's and every decoder.
  struct Way {
    const char* what;
    std::function<bool(int fd)> decode;
    std::vector<double> seconds;
    double cpu = 0;
  };
  const auto inDecoder = [](int fd) {
    photos::detail::DecodeOrder order;
    order.width = 260;
    order.height = 260;
    order.crop = 1;
    std::optional<photos::detail::DecodeLease> none;
    auto result = photos::detail::decodeInDecoder(fd, order, "IMG", nullptr, {}, none);
    photos::RGBAImage image;
    return result && photos::detail::readResult(*result, image.pixels);
  };
  Way ways[] = {
      {"in this process",
       [](int fd) { return photos::detail::decodeShrunkHere(fd, 260, 260, true, false).has_value(); },
       {}},
      {"in a decoder used before", inDecoder, {}},
      {"in a new decoder after a stop",
       [&](int fd) {
         photos::detail::endIdleDecoders();
         return inDecoder(fd);
       },
       {}},
  };
  // The first round of each starts what it needs (libvips, the decoder program).
  for (int round = 0; round < 2; ++round) {
    for (auto& way : ways) {
      const double cpuBefore = bench::treeCpuSeconds();
      for (int i = 0; i < photographs; ++i) {
        const base::UniqueFd file(::open((root / ("IMG_" + std::to_string(i) + ".jpg")).c_str(), O_RDONLY | O_CLOEXEC));
        const auto start = Clock::now();
        if (!way.decode(file.get())) {
          std::printf("a 12-megapixel thumbnail failed %s MISSED\n", way.what);
          return 1;
        }
        if (round == 1) way.seconds.push_back(secondsSince(start));
      }
      if (round == 1) way.cpu = (bench::treeCpuSeconds() - cpuBefore) / photographs;
    }
  }
  bool small = true;
  for (const auto& way : ways) {
    std::printf("12-megapixel thumbnail %s: median %.1f ms, %.1f CPU-ms each (the process tree)\n", way.what,
                median(way.seconds) * 1000, way.cpu * 1000);
  }
  // A decoder used before is held to a tenth more; a new one, which the decode after a stop
  // takes, to the fifth more that a folder's thumbnails may take with every third one stopped.
  const double goals[] = {0, 1.1, 1.2};
  for (std::size_t i = 1; i < std::size(ways); ++i) {
    const double overhead = ways[i].cpu / ways[0].cpu;
    const bool within = overhead <= goals[i];
    small = small && within;
    std::printf("ratio CPU %s / in this process: %.3f (goal <= %.1f) %s\n", ways[i].what, overhead, goals[i],
                within ? "met" : "MISSED");
  }
  std::printf("memory of the process tree (PSS) after the decodes: %.0f MiB\n", bench::treePssKiB() / 1024.0);
  return met && small ? 0 : 1;
}
