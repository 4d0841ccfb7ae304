// Upload throughput of uploadLocalFile: 200 files of 4 MiB to a loopback storage sink with 3
// uploads in flight, printed as a ratio to 3 parallel `curl -T` processes sending the same
// files to the same server in the same run (goal: at least 0.8).

#include <stdlib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "arguments.hpp"
#include "curl_uploads.hpp"
#include "orvale/api/client.hpp"
#include "orvale/testing/storage_sink.hpp"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Each round sends 200 files of 4 MiB, that is 800 MiB, once through the client and once through
// curl.
constexpr int kFiles = 200;
constexpr std::size_t kFileBytes = 4u << 20;
constexpr int kInFlight = 3;
constexpr int kRounds = 3;

// Every file gets the generator's next 524,288 words (4 MiB / 8 bytes), so no two files match, and
// the fixed seed gives the same set on every run.
std::vector<fs::path> writeFiles(const fs::path& dir) {
  std::mt19937_64 generator(42);
  std::vector<std::uint64_t> words(kFileBytes / sizeof(std::uint64_t));
  std::vector<fs::path> paths;
  for (int i = 0; i < kFiles; ++i) {
    for (auto& w : words) w = generator();
    paths.push_back(dir / ("file-" + std::to_string(i) + ".bin"));
    std::ofstream(paths.back(), std::ios::binary).write(reinterpret_cast<const char*>(words.data()), kFileBytes);
  }
  return paths;
}

// Three threads share one atomic counter, so each index from 0 to 199 is sent by exactly one
// thread and no more than three uploads are ever in flight; each upload goes to its own path on
// the sink.
double uploadWithClient(orvale::api::OrvaleClient& client, const std::string& base,
                        const std::vector<fs::path>& files) {
  std::atomic<int> next{0};
  std::atomic<int> failures{0};
  auto start = Clock::now();
  std::vector<std::thread> workers;
  for (int w = 0; w < kInFlight; ++w)
    workers.emplace_back([&] {
      // The post-increment is an atomic fetch-add, so two threads never take the same index; each
      // thread stops once the counter passes 199.
      for (int i; (i = next++) < kFiles;) {
        try {
          client.uploadLocalFile(base + "/storage/client/" + std::to_string(i) + "?signature=bench", files[i],
                                 "application/octet-stream");
        } catch (const std::exception& e) {
          ++failures;
          std::fprintf(stderr, "upload %d failed: %s\n", i, e.what());
        }
      }
    });
  for (auto& worker : workers) worker.join();
  double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  // A failed upload makes the whole round -1, which main treats like a failed curl run.
  return failures ? -1 : seconds;
}

}  // namespace

int main(int argc, char** argv) {
  orvale::bench::Arguments(argc, argv, "").end();
  std::string dirText = (fs::temp_directory_path() / "orvale-upload-bench-XXXXXX").string();
  if (!mkdtemp(dirText.data())) return 2;
  fs::path dir(dirText);
  auto files = writeFiles(dir);

  orvale::testkit::StorageSink sink;
  orvale::api::OrvaleClient client(sink.baseURL(), orvale::api::OrvaleClientSurface::macos,
                                   [] { return std::optional<std::string>(); });

  const double megabytes = double(kFiles) * kFileBytes / (1 << 20);
  // Rounds keep the smallest time; the starting value of 1e9 seconds is replaced by the first
  // round.
  double bestClient = 1e9, bestCurl = 1e9;
  for (int round = 0; round < kRounds; ++round) {
    double ours = uploadWithClient(client, sink.baseURL(), files);
    // Curl runs right after the client in the same round, so any drift in the machine's speed
    // reaches both.
    double theirs = orvale::bench::uploadWithCurl(sink.baseURL(), dir, files, kInFlight);
    if (ours < 0 || theirs < 0) {
      std::fprintf(stderr, "a run failed\n");
      fs::remove_all(dir);
      return 2;
    }
    std::printf("round %d: uploadLocalFile %.0f MiB/s, curl -T %.0f MiB/s\n", round + 1, megabytes / ours,
                megabytes / theirs);
    bestClient = std::min(bestClient, ours);
    bestCurl = std::min(bestCurl, theirs);
  }
  fs::remove_all(dir);

  // Times are divided in reverse, so this is client throughput over curl's: for example, curl at
  // 2.0 s and the client at 2.5 s gives 0.80, exactly the goal.
  double ratio = bestCurl / bestClient;
  std::printf("%d files of %zu MiB, %d in flight; best of %d rounds: uploadLocalFile %.0f MiB/s, curl -T %.0f MiB/s\n",
              kFiles, kFileBytes >> 20, kInFlight, kRounds, megabytes / bestClient, megabytes / bestCurl);
  std::printf("throughput ratio (uploadLocalFile / curl -T): %.2f (goal: >= 0.8)\n", ratio);
  std::printf("storage received %llu uploads\n", static_cast<unsigned long long>(sink.uploadsReceived()));
  return 0;
}
