// The local Zotero module against the tools a person would reach for, in the same run:
// - readLibrary of 10,000 items (a third of them stored attachments, 2 KB notes) and 500
//   collections from the fake Zotero server, against one curl process fetching the same pages
//   one after another plus nlohmann parsing each page (goal: at most 1.5);
// - md5 of a 512 MiB file against md5sum (goal: at most 1.25);
// - makeZip of 20 files totalling 200 MiB against `zip -X -j -q` (goal: at most 1.5).
// Each is the best of three rounds.

#include <fcntl.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "arguments.hpp"
#include "orvale/testing/fake_zotero.hpp"
#include "orvale/zotero/data_directory.hpp"
#include "orvale/zotero/local_client.hpp"

// Passed to posix_spawnp so each spawned tool gets this process's environment.
extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Each side's reported time is its fastest of this many runs.
constexpr int kRounds = 3;

// Runs args[0], looked up on PATH, and waits for it. It returns true only when the tool exits
// normally with status 0. args is taken by value because argv needs mutable char pointers into its
// strings.
bool runTool(std::vector<std::string> args, const char* output = nullptr) {
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Descriptor 1 is the child's standard output; it is redirected to a file that is created or
  // truncated with mode 0600.
  if (output) posix_spawn_file_actions_addopen(&actions, 1, output, O_WRONLY | O_CREAT | O_TRUNC, 0600);
  pid_t pid = 0;
  const bool spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ) == 0;
  posix_spawn_file_actions_destroy(&actions);
  // If the spawn fails there is no child to wait for, so it returns false at once.
  if (!spawned) return false;
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Best time of kRounds for each side, as (ours, theirs); negative when a side failed.
std::pair<double, double> bestOf(const std::function<bool()>& ours, const std::function<bool()>& theirs) {
  // Starting at 1e9 seconds lets the first measured run replace the value.
  double bestOurs = 1e9, bestTheirs = 1e9;
  for (int round = 0; round < kRounds; ++round) {
    // Within each round, ours runs first and then the anchor, so the two sides alternate across
    // rounds.
    for (auto [run, best] : {std::pair{&ours, &bestOurs}, std::pair{&theirs, &bestTheirs}}) {
      auto start = Clock::now();
      // A single failed run abandons the whole comparison. Both values come back as -1, which
      // printRatio reports as a failure.
      if (!(*run)()) return {-1, -1};
      *best = std::min(*best, std::chrono::duration<double>(Clock::now() - start).count());
    }
  }
  return {bestOurs, bestTheirs};
}

// Writes exactly `bytes` bytes of pseudo-random data that depends only on the seed. An 8 MiB block
// is refilled for each piece, and the last piece is cut short: 10 MiB is written as 8 MiB plus 2
// MiB.
void writeRandomFile(const fs::path& file, std::size_t bytes, unsigned seed) {
  std::mt19937_64 generator(seed);
  std::vector<std::uint64_t> block((8u << 20) / sizeof(std::uint64_t));
  std::ofstream out(file, std::ios::binary);
  for (std::size_t written = 0; written < bytes;) {
    for (auto& word : block) word = generator();
    const std::size_t piece = std::min(bytes - written, block.size() * sizeof(std::uint64_t));
    out.write(reinterpret_cast<const char*>(block.data()), static_cast<std::streamsize>(piece));
    written += piece;
  }
}

void printRatio(const char* label, std::pair<double, double> times, const char* goal) {
  // Checking only the first value is enough, because bestOf sets both negative together.
  if (times.first < 0) {
    std::printf("%s: a run failed\n", label);
    return;
  }
  std::printf("%s: ours %.3f s, anchor %.3f s, ratio %.2f (goal: %s)\n", label, times.first, times.second,
              times.first / times.second, goal);
}

std::pair<double, double> readLibraryRatio(const fs::path& dir) {
  orvale::testkit::FakeService service;
  orvale::testkit::FakeZotero zotero(service);
  for (int i = 0; i < 500; ++i)
    zotero.addCollection(
        nlohmann::json{{"key", "C" + std::to_string(1000000 + i)}, {"name", "Collection " + std::to_string(i)}}.dump());
  zotero.addGeneratedItems(10'000, 3, 2048);
  orvale::zotero::LocalZoteroClient client(zotero.baseURL());

  const fs::path config = dir / "pages.conf";
  std::vector<fs::path> pages;
  {
    std::ofstream out(config);
    // Options given before the url lines apply to every transfer, so each page request carries the
    // API-version header.
    out << "silent\nshow-error\nfail\nheader = \"Zotero-API-Version: 3\"\n";
    auto add = [&](const std::string& what, int count) {
      // The bound is inclusive, so pages start at 0, 100 and so on up to count. That gives 6
      // requests for 500 collections and 101 for 10,000 items.
      for (int start = 0; start <= count; start += 100) {
        pages.push_back(dir / (what + "-" + std::to_string(start) + ".json"));
        out << "url = \"" << zotero.baseURL() << "/" << what << "?limit=100&start=" << start << "\"\noutput = \""
            << pages.back().string() << "\"\n";
      }
    };
    add("collections", 500);
    add("items", 10'000);
  }
  // Our side passes only when readLibrary reports all 10,000 items.
  return bestOf([&] { return client.readLibrary().itemCount == 10'000; },
                [&] {
                  if (!runTool({"curl", "--config", config.string()})) return false;
                  std::size_t entries = 0;
                  for (const auto& page : pages) {
                    std::ifstream in(page, std::ios::binary);
                    // Each page parses to an array, and its size counts that page's entries.
                    entries += nlohmann::json::parse(in).size();
                  }
                  // 10,500 is the 10,000 items plus the 500 collections.
                  return entries == 10'500;
                });
}

}  // namespace

int main(int argc, char** argv) {
  orvale::bench::Arguments(argc, argv, "").end();
  std::string dirText = (fs::temp_directory_path() / "orvale-zotero-bench-XXXXXX").string();
  if (!mkdtemp(dirText.data())) return 2;
  const fs::path dir(dirText);

  printRatio("readLibrary / curl + parse", readLibraryRatio(dir), "<= 1.5");

  const fs::path big = dir / "big.bin";
  writeRandomFile(big, std::size_t{512} << 20, 1);
  std::string digest;
  printRatio("md5 / md5sum 512 MiB",
             bestOf([&] { return (digest = orvale::zotero::ZoteroDataDirectory::md5(big)).size() == 32; },
                    [&] {
                      // md5sum's printed line goes to /dev/null, so only its exit status counts.
                      return runTool({"md5sum", big.string()}, "/dev/null");
                    }),
             "<= 1.25");
  // The 512 MiB file is deleted before the zip inputs are written, which keeps peak disk use
  // lower.
  fs::remove(big);

  const fs::path folder = dir / "storage";
  fs::create_directories(folder);
  std::vector<fs::path> files;
  for (int i = 0; i < 20; ++i) {
    files.push_back(folder / ("part-" + std::to_string(i) + ".bin"));
    // Seeds 100 to 119 give twenty different 10 MiB files, 200 MiB in all.
    writeRandomFile(files.back(), std::size_t{10} << 20, 100 + i);
  }
  const fs::path scratch = dir / "scratch";
  fs::create_directories(scratch);
  printRatio(
      "makeZip / zip -X -j -q, 20 files of 10 MiB",
      bestOf([&] { return fs::exists(orvale::zotero::ZoteroDataDirectory::makeZip(files, "ABCDEFGH", scratch)); },
             [&] {
               // zip adds to an archive that already exists, so the previous round's output is
               // removed first.
               fs::remove(scratch / "anchor.zip");
               // -X leaves out extra file attributes, -j stores names without their folders, and
               // -q suppresses progress output.
               std::vector<std::string> args = {"zip", "-X", "-j", "-q", (scratch / "anchor.zip").string()};
               for (const auto& f : files) args.push_back(f.string());
               return runTool(args);
             }),
      "<= 1.5");
  fs::remove_all(dir);
  return 0;
}
