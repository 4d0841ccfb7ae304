#pragma once

#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <span>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "../src/file_identity.hpp"
#include "../src/process_reaper.hpp"
#include "orvale/base/fd_io.hpp"
#include "orvale/base/logger.hpp"
#include "orvale/photos/photo_library.hpp"
#include "orvale/testing/photo_fixtures.hpp"

namespace orvale::photos::test {

using namespace std::chrono;

// A UTC date from calendar fields.
inline Date utc(int y, unsigned mo, unsigned d, int h = 0, int mi = 0, int s = 0) {
  return Date(sys_days(year(y) / month(mo) / day(d)) + hours(h) + minutes(mi) + seconds(s));
}

// Waits until predicate holds; false when it never did within `guard`. The guard only ends a wait
// that would otherwise hang: on a loaded machine what it waits for may come very late.
template <typename Predicate>
bool eventually(Predicate predicate, std::chrono::seconds guard = std::chrono::seconds(150)) {
  const auto deadline = steady_clock::now() + guard;
  while (!predicate()) {
    if (steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

// Whether every process the program ended is reaped, and what waited for its reap is done (the line
// that tells how it ended, the lease of the decode it had); false when that did not come in the
// time a hang is given.
inline bool endedProcessesReaped() {
  return eventually([] { return detail::reapsUnderWay() == 0; });
}

// Bounds the address space of the whole process to what it uses now plus `headroom` bytes, for
// the object's lifetime: an allocation of gigabytes then fails at once instead of swapping the
// machine into the ground. Does nothing under AddressSanitizer, which reserves terabytes.
class AddressSpaceLimit {
 public:
  explicit AddressSpaceLimit([[maybe_unused]] std::uint64_t headroom) {
#if !defined(__SANITIZE_ADDRESS__)
    std::ifstream statm("/proc/self/statm");
    std::uint64_t pages = 0;
    if (!(statm >> pages) || ::getrlimit(RLIMIT_AS, &previous_) != 0) return;
    rlimit bounded = previous_;
    bounded.rlim_cur = pages * static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE)) + headroom;
    active_ = ::setrlimit(RLIMIT_AS, &bounded) == 0;
#endif
  }
  ~AddressSpaceLimit() {
    if (active_) ::setrlimit(RLIMIT_AS, &previous_);
  }
  AddressSpaceLimit(const AddressSpaceLimit&) = delete;
  AddressSpaceLimit& operator=(const AddressSpaceLimit&) = delete;

 private:
  rlimit previous_{};
  bool active_ = false;
};

// A folder library in a temporary folder, with its index, edits and export folder beside it.
struct LibraryHarness {
  testkit::TemporaryFolder temp;
  std::filesystem::path root = temp.path() / "Pictures";
  std::filesystem::path cache = temp.path() / "cache" / "orvale" / "photo-index.sqlite3";
  std::filesystem::path exports = temp.path() / "exports" / "orvale-videos";
  // The edit store's folder and test hooks.
  PhotoEditStore::Options edits{.folder = temp.path() / "data" / "orvale" / "photo-edits"};
  std::shared_ptr<base::RecordingLogSink> log = std::make_shared<base::RecordingLogSink>();
  std::unique_ptr<FolderPhotoLibrary> library;

  LibraryHarness() { std::filesystem::create_directories(root); }

  FolderPhotoLibrary& open() {
    library.reset();
    library = std::make_unique<FolderPhotoLibrary>(PhotoLibraryConfig{.root = root,
                                                                      .indexDatabase = cache,
                                                                      .edits = edits,
                                                                      .videoExportFolder = exports,
                                                                      .log = log,
                                                                      .readerThreads = 0});
    return *library;
  }

  // Makes `bytes` (of contentType) the current version of a photograph, as an editor with the
  // adjustment would: made from the file now at its path.
  void edit(const std::string& identifier, std::span<const std::uint8_t> bytes, const std::string& contentType,
            const AdjustmentData& adjustment = {"com.example.Editor", "1", {}}) {
    auto& store = library->edits();
    auto lock = store.lockForEditing(identifier);
    auto output = store.makeOutput(identifier, contentType);
    testkit::writeFile(output.renderedContentURL(), bytes);
    base::UniqueFd original(library->openForReading(identifier));
    store.commit(output, adjustment, *detail::identityOf(original.get()));
  }

  // The bytes of the asset's current version, as the export reads them.
  std::vector<std::uint8_t> currentBytes(const std::string& identifier) {
    auto version = library->openCurrentVersion(identifier);
    std::vector<std::uint8_t> bytes;
    if (base::readAll(version.fd.get(), bytes) != 0) throw std::runtime_error("unreadable current version");
    return bytes;
  }

  // A JPEG taken at the given UTC time.
  std::filesystem::path photo(const std::string& name, Date taken, std::optional<testkit::GPSPosition> gps = {}) {
    auto seconds = floor<std::chrono::seconds>(taken);
    auto day = floor<days>(seconds);
    year_month_day ymd(day);
    hh_mm_ss time(seconds - day);
    char text[32];
    std::snprintf(text, sizeof text, "%04d:%02u:%02u %02ld:%02ld:%02ld", int(ymd.year()), unsigned(ymd.month()),
                  unsigned(ymd.day()), long(time.hours().count()), long(time.minutes().count()),
                  long(time.seconds().count()));
    testkit::JpegFixture fixture;
    fixture.dateTimeOriginal = text;
    fixture.offsetTimeOriginal = "+00:00";
    fixture.gps = gps;
    return testkit::writeJpeg(root / name, fixture);
  }

  std::filesystem::path video(const std::string& name, Date created, int frames = 15, int fps = 10) {
    auto seconds = floor<std::chrono::seconds>(created);
    auto day = floor<days>(seconds);
    year_month_day ymd(day);
    hh_mm_ss time(seconds - day);
    char text[40];
    std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02ld:%02ld:%02ld.000000Z", int(ymd.year()), unsigned(ymd.month()),
                  unsigned(ymd.day()), long(time.hours().count()), long(time.minutes().count()),
                  long(time.seconds().count()));
    testkit::VideoFixture fixture;
    fixture.frames = frames;
    fixture.framesPerSecond = fps;
    fixture.creationTime = text;
    testkit::writeVideo(root / name, fixture);
    return root / name;
  }
};

// This program's live child processes (decoder processes are), only those named `name` when it
// is given.
inline std::set<pid_t> childProcesses(std::string_view name = {}) {
  std::set<pid_t> found;
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    const auto id = entry.path().filename().string();
    if (id.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream stat(entry.path() / "stat");
    std::string line;
    if (!std::getline(stat, line)) continue;
    // The name is between parentheses, and may hold any of them.
    const auto open = line.find(" (");
    const auto close = line.rfind(") ");
    if (open == std::string::npos || close == std::string::npos || close < open) continue;
    if (!name.empty() && std::string_view(line).substr(open + 2, close - open - 2) != name) continue;
    char state = 0;
    pid_t parent = 0;
    std::istringstream(line.substr(close + 2)) >> state >> parent;
    if (parent == ::getpid() && state != 'Z') found.insert(std::stoi(id));
  }
  return found;
}

// This program's live processes of the decoder program.
inline std::set<pid_t> decoderChildren() { return childProcesses("orvale-decoder"); }

// Whether the process that `process` (a pidfd) stands for has wholly ended, or does in the time a
// hang is given: it shows as a zombie as soon as its first thread has gone, while its other
// threads may still hold its descriptors.
inline bool endsInTime(const base::UniqueFd& process) {
  pollfd ended{process.get(), POLLIN, 0};
  return process.valid() && ::poll(&ended, 1, 150'000) == 1;
}

// Kills the processes (this program's children) and waits until each has wholly ended. False
// when one could not be killed or did not end in the time a hang is given.
inline bool killedAndEnded(const std::set<pid_t>& processes) {
  std::vector<base::UniqueFd> killed;
  for (const pid_t process : processes) {
    killed.emplace_back(static_cast<int>(::syscall(SYS_pidfd_open, process, 0)));
    if (!killed.back().valid() || ::kill(process, SIGKILL) != 0) return false;
  }
  return std::ranges::all_of(killed, endsInTime);
}

}  // namespace orvale::photos::test
