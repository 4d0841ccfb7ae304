// A whole Zotero import of 10,000 items, 3,334 of them attachments with their files, against the
// fake Zotero server and the fake service in this process: reading, staging, status, downloading
// every file from Zotero (no data directory), registering and uploading. Prints the process's peak
// resident memory, fakes included (goal: under 300 MiB).

#include <stdlib.h>
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <filesystem>

#include "arguments.hpp"
#include "orvale/testing/fake_local_import.hpp"
#include "orvale/testing/fake_zotero.hpp"
#include "zotero_import/zotero_import_pipeline.hpp"

namespace {

constexpr int kItems = 10000;
constexpr int kAttachmentEvery = 3;
constexpr double kGoalMiB = 300;

double peakResidentMiB() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_maxrss) / 1024.0;  // KiB on Linux
}

}  // namespace

int main(int argc, char** argv) {
  orvale::bench::Arguments(argc, argv, "").end();
  namespace fs = std::filesystem;
  std::string dirText = (fs::temp_directory_path() / "orvale-zotero-import-bench-XXXXXX").string();
  if (!mkdtemp(dirText.data())) return 2;
  const fs::path dir(dirText);
  fs::create_directories(dir / "home");

  orvale::testkit::FakeService service;
  orvale::testkit::FakeZotero zotero(service);
  orvale::testkit::FakeLocalImport imports(service);
  zotero.addGeneratedItems(kItems, kAttachmentEvery, 256);
  const double before = peakResidentMiB();

  orvale::zotero::LocalZoteroClient local(zotero.baseURL());
  orvale::api::OrvaleClient orvale(service.baseURL(), orvale::api::OrvaleClientSurface::macos,
                                   [] { return std::optional<std::string>("bench"); });
  orvale::app::ZoteroImportPipeline pipeline({
      .sleep = [](orvale::api::RetryDelay, std::stop_token) {},
      .owner = [] { return std::string("bench-installation"); },
      .home = dir / "home",
      .temporaryFolder = dir,
      .collationLocale = "en_US",
  });
  const auto start = std::chrono::steady_clock::now();
  pipeline.runOrThrow(local, orvale, std::string("dest-1"));
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const double peak = peakResidentMiB();
  fs::remove_all(dir);

  const std::size_t files = imports.received().size();
  const std::size_t expectedFiles = (kItems + kAttachmentEvery - 1) / kAttachmentEvery;
  std::printf("%d items, %zu files copied in %.1f s\n", kItems, files, seconds);
  std::printf("peak resident memory: %.0f MiB (%.0f MiB before the import; goal: < %.0f MiB)\n", peak, before,
              kGoalMiB);
  return files == expectedFiles && imports.stagedItems() == kItems ? 0 : 1;
}
