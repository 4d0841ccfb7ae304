// Staging a 100 MB library snapshot with stageLocalImport to a loopback sink that drops the body,
// as a ratio to `curl --data-binary @file` sending the same file to the same endpoint in the same
// run (goal: at most 1.3), and how much the process's peak resident memory grew during the call
// (goal: under 16 MiB: the body reaches the transport without another whole copy). Exits 1 when
// the memory goal is missed.

#include <spawn.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "arguments.hpp"
#include "orvale/api/client.hpp"
#include "orvale/testing/storage_sink.hpp"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr std::size_t kBodyBytes = 100'000'000;
constexpr int kRounds = 3;

long stagePeakResidentKiB() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

// A snapshot-shaped JSON document of about kBodyBytes: item objects with text that does not
// compress to nothing.
void writeStageBody(const fs::path& file) {
  std::mt19937 generator(11);
  std::ofstream out(file, std::ios::binary);
  out << R"({"collections":[],"items":[)";
  std::size_t written = 0;
  std::string note(1900, 'x');
  for (int i = 0; written < kBodyBytes - 4096; ++i) {
    for (auto& c : note) c = static_cast<char>('a' + generator() % 26);
    std::string item = (i ? "," : "") + std::string(R"({"key":"K)") + std::to_string(i) +
                       R"(","itemType":"note","note":")" + note + "\"}";
    out << item;
    written += item.size();
  }
  out << R"(],"files_total":0})";
}

// Read at its exact size: a string grown while reading would raise the peak beyond one body and
// hide a copy made during the call.
std::string readStageBody(const fs::path& file) {
  std::string body(fs::file_size(file), '\0');
  std::ifstream(file, std::ios::binary).read(body.data(), static_cast<std::streamsize>(body.size()));
  return body;
}

double stageWithCurl(const std::string& url, const fs::path& file) {
  std::vector<std::string> args = {"curl",
                                   "--silent",
                                   "--show-error",
                                   "--fail",
                                   "--output",
                                   "/dev/null",
                                   "--header",
                                   "Content-Type: application/json",
                                   "--data-binary",
                                   "@" + file.string(),
                                   url};
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  auto start = Clock::now();
  pid_t pid = 0;
  if (posix_spawnp(&pid, "curl", nullptr, nullptr, argv.data(), environ) != 0) return -1;
  int status = 0;
  waitpid(pid, &status, 0);
  double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? seconds : -1;
}

}  // namespace

int main(int argc, char** argv) {
  orvale::bench::Arguments(argc, argv, "").end();
  std::string dirText = (fs::temp_directory_path() / "orvale-stage-bench-XXXXXX").string();
  if (!mkdtemp(dirText.data())) return 2;
  const fs::path dir(dirText);
  const fs::path file = dir / "stage.json";
  writeStageBody(file);
  const auto size = fs::file_size(file);

  orvale::testkit::StorageSink sink;
  orvale::api::OrvaleClient client(sink.baseURL(), orvale::api::OrvaleClientSurface::macos,
                                   [] { return std::optional<std::string>("bench"); });
  const std::string path = "/api/library/local-import/mig-1/stage";

  double bestOurs = 1e9, bestCurl = 1e9;
  long worstGrowth = 0;
  for (int round = 0; round < kRounds; ++round) {
    std::string body = readStageBody(file);
    if (body.size() != size) return 2;
    long before = stagePeakResidentKiB();
    auto start = Clock::now();
    try {
      client.stageLocalImport("mig-1", std::move(body));
    } catch (const std::exception& e) {
      std::fprintf(stderr, "stageLocalImport failed: %s\n", e.what());
      fs::remove_all(dir);
      return 2;
    }
    double ours = std::chrono::duration<double>(Clock::now() - start).count();
    worstGrowth = std::max(worstGrowth, stagePeakResidentKiB() - before);
    double theirs = stageWithCurl(sink.baseURL() + path, file);
    if (theirs < 0) {
      std::fprintf(stderr, "curl failed\n");
      fs::remove_all(dir);
      return 2;
    }
    std::printf("round %d: stageLocalImport %.3f s, curl --data-binary %.3f s\n", round + 1, ours, theirs);
    bestOurs = std::min(bestOurs, ours);
    bestCurl = std::min(bestCurl, theirs);
  }
  fs::remove_all(dir);

  const bool intact = sink.bytesReceived() == 2 * kRounds * static_cast<std::uint64_t>(size);
  std::printf("body %.1f MB; sink received %s\n", size / 1e6, intact ? "every byte of every send" : "a different size");
  std::printf("time ratio (stageLocalImport / curl --data-binary): %.2f (goal: <= 1.3)\n", bestOurs / bestCurl);
  std::printf("peak resident memory growth during the call: %.1f MiB (goal: < 16 MiB)\n", worstGrowth / 1024.0);
  return intact && worstGrowth < 16 * 1024 ? 0 : 1;
}
