// SHA-256 of a 1 GiB file through sha256HexOfFile against `openssl dgst -sha256` over the same
// file, measured in one run (goal: ratio >= 0.9). The file is read once first, so both read it
// from the page cache.
// Usage: digest_bench [MiB]
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "arguments.hpp"
#include "orvale/base/sha256.hpp"
#include "orvale/testing/photo_fixtures.hpp"

// posix_spawnp is handed this process's environment through environ, so openssl is found and run
// with the same PATH and settings as the bench.
extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

// Converts the steady_clock interval to seconds as a double.
double secondsSince(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// Wall time of `openssl dgst -sha256 file`; its output (the digest) goes to `output`.
double anchorSeconds(const std::filesystem::path& file, const std::filesystem::path& output) {
  // The -r flag makes openssl print the hex digest as the first word of its line, so main can read
  // it with a single >> and compare it against sha256HexOfFile's result.
  std::vector<std::string> args = {"openssl", "dgst", "-sha256", "-r", file.string()};
  std::vector<char*> argv;
  // argv points into the strings held by args, so args must stay alive until posix_spawnp has
  // returned.
  for (auto& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The child's stdout is opened with O_TRUNC, so the file holds only the digest from the latest
  // run.
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  // The clock starts before the spawn, so the anchor's time includes openssl's start-up as well as
  // its hashing.
  const auto start = Clock::now();
  pid_t pid = 0;
  const bool spawned = posix_spawnp(&pid, "openssl", &actions, nullptr, argv.data(), environ) == 0;
  posix_spawn_file_actions_destroy(&actions);
  int status = 0;
  // Returns -1 when the spawn fails, when waitpid fails, or when the status is non-zero (which
  // includes death by a signal); main reads any negative value as openssl being unavailable.
  if (!spawned || ::waitpid(pid, &status, 0) < 0 || status != 0) return -1;
  return secondsSince(start);
}

}  // namespace

int main(int argc, char** argv) {
  orvale::bench::Arguments arguments(argc, argv, "[MEBIBYTES]");
  const long mebibytes = arguments.count(1024);
  arguments.end();
  orvale::testkit::TemporaryFolder temp;
  const auto file = temp.path() / "large.bin";
  {
    std::printf("writing %ld MiB...\n", mebibytes);
    std::mt19937_64 random(42);
    // 1 << 17 words of 8 bytes each come to 1,048,576 bytes, so each pass of the outer loop writes
    // exactly one MiB.
    std::vector<std::uint64_t> chunk(1 << 17);  // 1 MiB
    std::ofstream out(file, std::ios::binary);
    for (long i = 0; i < mebibytes; ++i) {
      for (auto& word : chunk) word = random();
      out.write(reinterpret_cast<const char*>(chunk.data()), static_cast<std::streamsize>(chunk.size() * 8));
    }
  }
  const auto anchorOutput = temp.path() / "openssl.txt";
  // This first call warms the page cache and checks that openssl exists; its time is thrown away.
  if (anchorSeconds(file, anchorOutput) < 0) {
    std::printf("openssl not found: install the openssl package for the anchor\n");
    return 1;
  }
  // Both values start at 1e300 so that the first std::min takes the measured time.
  double ours = 1e300, anchor = 1e300;
  std::string digest;
  // The two tools alternate for three rounds, and each keeps its fastest time.
  for (int run = 0; run < 3; ++run) {
    anchor = std::min(anchor, anchorSeconds(file, anchorOutput));
    const auto start = Clock::now();
    digest = orvale::base::sha256HexOfFile(file);
    ours = std::min(ours, secondsSince(start));
  }
  std::string anchorDigest;
  // Only the first whitespace-separated word is read, which is the digest itself.
  std::ifstream(anchorOutput) >> anchorDigest;
  if (anchorDigest != digest) {
    std::printf("digests differ: %s against openssl's %s\n", digest.c_str(), anchorDigest.c_str());
    return 1;
  }
  std::printf("SHA-256 of %ld MiB: sha256HexOfFile %.3f s (%.0f MiB/s), openssl dgst -sha256 %.3f s\n", mebibytes, ours,
              mebibytes / ours, anchor);
  std::printf("ratio openssl / ours = %.2f (goal >= 0.9)\n", anchor / ours);
  return 0;
}
