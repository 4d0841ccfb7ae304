// Peak resident memory of a photo import as the number of photographs grows: 2,000 and 8,000
// small photographs through the upload pipeline, each import in a fresh process, against a fake
// service and storage host in a process of their own (their memory is not the import's). Prints
// each import's peak growth, the growth per added photograph, and that figure against the
// imported-photograph record's own bytes per photograph. Each batch's merge holds the record three
// ways at once (the bytes read, the decoded sets, the bytes written), and a digest in a set takes
// about twice its JSON text: goal <= 8 x the record's bytes per photograph. Exits 1 when the goal
// is missed.
//
//   upload_pipeline_memory_bench [count...]   (default: 2000 8000)

#include <glib.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "arguments.hpp"
#include "orvale/testing/fake_captures.hpp"
#include "orvale/testing/photo_fixtures.hpp"
#include "orvale/testing/storage_sink.hpp"
#include "peak_resident.hpp"
#include "platform/main_thread.hpp"
#include "triage/upload_pipeline.hpp"

namespace {

namespace fs = std::filesystem;
using orvale::app::UploadPipeline;

constexpr double kGoalRecordMultiple = 8.0;

using orvale::bench::resetPeakResident;
using orvale::bench::statusKiB;

// The fake service and its storage host in a child process; returns the service's URL. The child
// ends when the pipe it reads closes, that is when this process ends.
std::string startServiceProcess() {
  int up[2], down[2];
  if (::pipe(up) != 0 || ::pipe(down) != 0) std::exit(2);
  const pid_t pid = ::fork();
  if (pid < 0) std::exit(2);
  if (pid == 0) {
    ::close(up[0]);
    ::close(down[1]);
    orvale::testkit::FakeService service;
    orvale::testkit::FakeCaptures captures(service);
    orvale::testkit::StorageSink sink;
    captures.signUploadsFor(sink.baseURL());
    const std::string url = service.baseURL() + "\n";
    if (::write(up[1], url.data(), url.size()) != static_cast<ssize_t>(url.size())) ::_exit(2);
    char byte;
    while (::read(down[0], &byte, 1) > 0) {
    }
    ::_exit(0);
  }
  ::close(up[1]);
  ::close(down[0]);  // down[1] stays open until this process ends
  std::string url;
  char c;
  while (::read(up[0], &c, 1) == 1 && c != '\n') url += c;
  ::close(up[0]);
  return url;
}

// One small JPEG made distinct by a comment segment after its start marker.
std::vector<std::uint8_t> distinctJpeg(const std::vector<std::uint8_t>& image, int n) {
  const std::string comment = "photograph " + std::to_string(n);
  const std::size_t length = comment.size() + 2;
  std::vector<std::uint8_t> out(image.size() + 2 + length);
  auto at = std::copy_n(image.begin(), 2, out.begin());
  *at++ = 0xFF;
  *at++ = 0xFE;
  *at++ = static_cast<std::uint8_t>(length >> 8);
  *at++ = static_cast<std::uint8_t>(length & 0xFF);
  at = std::copy(comment.begin(), comment.end(), at);
  std::copy(image.begin() + 2, image.end(), at);
  return out;
}

struct Figures {
  long growthKiB = -1;
  long peakKiB = -1;
  long recordBytes = -1;
  long stored = -1;
};

// In a child process: `count` photographs, one import, its figures written to `out`.
Figures measure(const std::string& serviceURL, int count) {
  int pipeEnds[2];
  if (::pipe(pipeEnds) != 0) std::exit(2);
  const pid_t pid = ::fork();
  if (pid < 0) std::exit(2);
  if (pid == 0) {
    ::close(pipeEnds[0]);
    Figures figures;
    orvale::testkit::TemporaryFolder temp;
    const fs::path root = temp.path() / "Pictures";
    fs::create_directories(root);
    const auto image = orvale::testkit::plainJpeg(32, 24);
    std::vector<std::string> ids;
    for (int n = 0; n < count; ++n) {
      ids.push_back("IMG_" + std::to_string(100000 + n) + ".jpg");
      orvale::testkit::writeFile(root / ids.back(), distinctJpeg(image, n));
    }
    auto library = std::make_shared<orvale::photos::FolderPhotoLibrary>(
        orvale::photos::PhotoLibraryConfig{.root = root,
                                           .indexDatabase = temp.path() / "index.sqlite3",
                                           .edits = {.folder = temp.path() / "edits"},
                                           .videoExportFolder = temp.path() / "exports",
                                           .log = nullptr,
                                           .readerThreads = 2});
    library->ensureCurrent();
    const fs::path records = temp.path() / "records";
    auto pipeline = UploadPipeline::create({.library = library, .record = {.directory = records}});
    auto client = std::make_shared<orvale::api::OrvaleClient>(serviceURL, orvale::api::OrvaleClientSurface::macos,
                                                              [] { return std::optional<std::string>("t"); });
    const UploadPipeline::Target target{"memory-" + std::to_string(count), std::nullopt, "Repository", "Shelfmark"};

    const long baseline = resetPeakResident();
    // The phases go to the main loop, which turns here as the application's would.
    std::atomic<bool> done{false};
    std::thread worker([&] {
      pipeline->run(ids, target, client);
      done = true;
      orvale::app::postToMainThread([] {});
    });
    while (!done.load()) g_main_context_iteration(nullptr, TRUE);
    worker.join();
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
    figures.peakKiB = statusKiB("VmHWM");
    figures.growthKiB = figures.peakKiB - baseline;
    const auto phase = pipeline->phase().get();
    figures.stored = phase.kind == UploadPipeline::Phase::Kind::finished ? phase.imported : -1;
    std::error_code error;
    figures.recordBytes = static_cast<long>(fs::file_size(pipeline->cache().fileURL(target.connectionId), error));
    if (::write(pipeEnds[1], &figures, sizeof figures) != sizeof figures) ::_exit(2);
    ::_exit(0);
  }
  ::close(pipeEnds[1]);
  Figures figures;
  if (::read(pipeEnds[0], &figures, sizeof figures) != sizeof figures) figures = {};
  ::close(pipeEnds[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  return figures;
}

}  // namespace

int main(int argc, char** argv) {
  orvale::bench::Arguments arguments(argc, argv, "[PHOTOGRAPHS...]");
  std::vector<int> counts;
  while (arguments.more()) counts.push_back(static_cast<int>(arguments.count(0)));
  if (counts.empty()) counts = {2000, 8000};
  // Forked before any thread of this process exists.
  const std::string serviceURL = startServiceProcess();
  if (serviceURL.empty()) return 2;

  std::vector<Figures> results;
  bool whole = true;
  for (const int count : counts) {
    results.push_back(measure(serviceURL, count));
    const Figures& f = results.back();
    whole = whole && f.stored == count;
    std::printf(
        "%6d photographs: peak resident growth %.1f MiB (process peak %.1f MiB), %ld imported, record %.1f KiB\n",
        count, f.growthKiB / 1024.0, f.peakKiB / 1024.0, f.stored, f.recordBytes / 1024.0);
  }
  if (!whole) {
    std::printf("not every photograph was imported\n");
    return 2;
  }
  if (counts.size() < 2) return 0;
  const Figures& first = results.front();
  const Figures& last = results.back();
  const double added = counts.back() - counts.front();
  const double perPhotoBytes = (last.growthKiB - first.growthKiB) * 1024.0 / added;
  const double recordPerPhoto = (last.recordBytes - first.recordBytes) / added;
  const double ratio = perPhotoBytes / recordPerPhoto;
  std::printf("growth per added photograph: %.0f bytes; record: %.0f bytes per photograph; ratio %.2f (goal <= %.1f)\n",
              perPhotoBytes, recordPerPhoto, ratio, kGoalRecordMultiple);
  return ratio <= kGoalRecordMultiple ? 0 : 1;
}
