// How long ordinary thumbnails wait when large decodes came first: 40 ordinary 12-megapixel
// photographs asked for at once, alone and then behind two progressive 4:4:4 photographs each
// holding more than half the decode budget (so they cannot run side by side). Goal: the median
// ordinary thumbnail arrives within twice its time without them, and both large photographs
// still get their thumbnails. With a smaller large edge both large decodes fit the budget at once
// and run side by side; the ordinary ones then come behind the two running.
// Then how soon a stop ends a running decode: the thumbnail and the full image of a progressive
// 6000 x 6000 4:4:4 photograph, stopped once the decode has read an eighth of its file, against
// the same decode without a stop. Goal: each ends within a second of its stop.
// Usage: decode_latency_bench [ordinary count] [large edge]
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "arguments.hpp"
#include "decode_budget.hpp"
#include "decode_reached.hpp"
#include "jpeg_data_check.hpp"
#include "orvale/photos/photo_library.hpp"
#include "orvale/photos/thumbnails.hpp"
#include "orvale/testing/photo_fixtures.hpp"
#include "scratch_library.hpp"

namespace {

using namespace orvale;
using Clock = std::chrono::steady_clock;

constexpr double kEdgePoints = 130;  // 260 pixels

double secondsSince(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

struct Arrivals {
  std::vector<double> seconds;  // from the request to the thumbnail, of those that came
  int missing = 0;

  double median() const { return at(0.5); }
  double last() const { return at(1.0); }

 private:
  double at(double share) const {
    if (seconds.empty()) return 0;
    std::vector<double> sorted = seconds;
    std::sort(sorted.begin(), sorted.end());
    return sorted[static_cast<std::size_t>(share * static_cast<double>(sorted.size() - 1))];
  }
};

// Asks for a thumbnail of each identifier on a thread of its own, all at once, and adds when
// each arrived to `arrivals`.
class Requests {
 public:
  Requests(photos::ThumbnailLoader& loader, const std::vector<std::string>& identifiers) {
    arrived_.resize(identifiers.size(), -1);
    for (std::size_t i = 0; i < identifiers.size(); ++i) {
      threads_.emplace_back([this, &loader, identifier = identifiers[i], i] {
        const auto start = Clock::now();
        if (loader.loadThumbnail(identifier, kEdgePoints)) arrived_[i] = secondsSince(start);
        ++ended_;
      });
    }
  }
  bool allEnded() const { return ended_ == arrived_.size(); }
  Arrivals wait() {
    threads_.clear();
    Arrivals arrivals;
    for (const double seconds : arrived_) {
      if (seconds < 0)
        ++arrivals.missing;
      else
        arrivals.seconds.push_back(seconds);
    }
    return arrivals;
  }

 private:
  std::vector<double> arrived_;
  std::atomic<std::size_t> ended_ = 0;
  std::vector<std::jthread> threads_;
};

// What a run waits for comes within moments of its cause; this long only on a machine far too
// busy to measure on.
constexpr auto kLongestWait = std::chrono::minutes(2);

// Waits until condition holds; false (with a line saying what never came) once kLongestWait
// has passed without it.
bool waitFor(const char* what, const std::function<bool()>& condition) {
  const auto deadline = Clock::now() + kLongestWait;
  while (!condition()) {
    if (Clock::now() > deadline) {
      std::printf("FAILED: %s did not happen within %lld s\n", what,
                  static_cast<long long>(std::chrono::duration_cast<std::chrono::seconds>(kLongestWait).count()));
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

using Decode = std::function<void(std::stop_token)>;

// Seconds from a stop, requested once the decode has read past `stopAt` bytes of `file`, to
// the decode's end; negative when the decode ended before it came so far, or did not come there in
// ten minutes.
double secondsAfterStop(const Decode& decode, const std::filesystem::path& file, std::int64_t stopAt) {
  bench::DecodeReached reached(file, stopAt);
  std::stop_source stop;
  Clock::time_point ended;
  std::atomic<bool> done = false;
  std::jthread running([&] {
    decode(stop.get_token());
    ended = Clock::now();
    done = true;
  });
  const bool came = reached.wait(600, done);
  const auto stopped = Clock::now();
  stop.request_stop();
  running.join();
  return came ? std::chrono::duration<double>(ended - stopped).count() : -1;
}

}  // namespace

int main(int argc, char** argv) {
  orvale::bench::Arguments arguments(argc, argv, "[ORDINARY_PHOTOGRAPHS [LARGE_EDGE]]");
  const int ordinaryCount = static_cast<int>(arguments.count(40));
  const int largeEdge = static_cast<int>(arguments.count(12000));
  arguments.end();
  const auto& budget = photos::detail::sharedDecodeBudget();

  testkit::TemporaryFolder temp;
  const auto root = temp.path() / "Pictures";
  std::printf("generating %d photographs of 4000 x 3000 and 2 progressive 4:4:4 of %d x %d...\n", ordinaryCount,
              largeEdge, largeEdge);
  const auto ordinary = testkit::plainJpeg(4000, 3000);
  const auto stopped = testkit::progressiveJpeg(6000, 6000, false);
  testkit::writeFile(root / "STOPPED.jpg", stopped);
  std::vector<std::string> ordinaryIdentifiers, largeIdentifiers;
  for (int i = 0; i < ordinaryCount; ++i) {
    ordinaryIdentifiers.push_back("IMG_" + std::to_string(i) + ".jpg");
    testkit::writeFile(root / ordinaryIdentifiers.back(), ordinary);
  }
  // What each large decode holds in the budget at least: its whole-image coefficients.
  std::int64_t largeBytes = 0;
  {
    const auto large = testkit::progressiveJpeg(largeEdge, largeEdge, false);
    largeBytes = photos::detail::jpegCoefficientBytes(*photos::detail::jpegFrameOf(large));
    for (int i = 0; i < 2; ++i) {
      largeIdentifiers.push_back("PANO_" + std::to_string(i) + ".jpg");
      testkit::writeFile(root / largeIdentifiers.back(), large);
    }
  }
  photos::FolderPhotoLibrary library(bench::scratchLibraryConfig(root, temp.path()));
  library.ensureCurrent();
  const auto decoder = std::make_shared<photos::LibraryImageDecoder>(library);

  Arrivals alone;
  {
    photos::ThumbnailLoader loader(decoder);
    alone = Requests(loader, ordinaryIdentifiers).wait();
  }
  Arrivals behind, large;
  bool cameBehind = false;
  bool sideBySide = false;
  {
    photos::ThumbnailLoader loader(decoder);
    Requests first(loader, largeIdentifiers);
    // The ordinary ones come once both large decodes have reached the budget: the two running
    // (when they fit it together), or the first running and the second waiting for it.
    const auto bothRunning = [&] { return budget.inUse() >= 2 * largeBytes; };
    const bool reached = waitFor("the large decodes' admission to the decode budget", [&] {
      return first.allEnded() || bothRunning() || (budget.inUse() >= largeBytes && budget.waiting() == 1);
    });
    sideBySide = bothRunning();
    cameBehind = reached && !first.allEnded();
    if (reached && !cameBehind) std::printf("FAILED: the large decodes ended before the ordinary thumbnails came\n");
    behind = Requests(loader, ordinaryIdentifiers).wait();
    large = first.wait();
  }

  std::printf("ordinary thumbnails alone: median %.2f s, last %.2f s, %d missing\n", alone.median(), alone.last(),
              alone.missing);
  std::printf("behind the 2 large decodes (%s): median %.2f s, last %.2f s, %d missing\n",
              sideBySide ? "running side by side" : "one running, one waiting for it", behind.median(), behind.last(),
              behind.missing);
  std::printf("large thumbnails: %zu of 2, last after %.2f s\n", large.seconds.size(), large.last());
  const double ratio = behind.median() / alone.median();
  const bool met = cameBehind && ratio <= 2.0 && large.missing == 0 && alone.missing == 0 && behind.missing == 0;
  std::printf(
      "ratio of the median ordinary thumbnail's time, behind / alone = %.2f (goal <= 2.0, every thumbnail) %s\n", ratio,
      met ? "met" : "MISSED");

  const std::pair<const char*, Decode> decodes[] = {
      {"thumbnail", [&](std::stop_token stop) { decoder->thumbnail("STOPPED.jpg", 260, stop); }},
      {"full image", [&](std::stop_token stop) { decoder->fullImage("STOPPED.jpg", stop); }},
  };
  bool stopsMet = true;
  for (const auto& [kind, decode] : decodes) {
    const auto start = Clock::now();
    decode({});
    const double whole = secondsSince(start);
    const double afterStop =
        secondsAfterStop(decode, root / "STOPPED.jpg", static_cast<std::int64_t>(stopped.size()) / 8);
    const bool within = afterStop >= 0 && afterStop <= 1.0;
    stopsMet = stopsMet && within;
    std::printf(
        "%s of a progressive 6000 x 6000 photograph: %.2f s whole, ended %.0f ms after a stop an eighth in "
        "(%.3f of the whole; goal <= 1 s) %s\n",
        kind, whole, afterStop * 1000, afterStop / whole, within ? "met" : "MISSED");
  }
  return met && stopsMet ? 0 : 1;
}
