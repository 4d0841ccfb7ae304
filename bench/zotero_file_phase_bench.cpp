// The file phase of a Zotero import over 2,000 small attachments (single files, multi-file
// folders and missing ones) against the fake service answering "upload", as a ratio to one curl
// process uploading the same prepared files (the single files and the archives) one after another
// to the same storage (goal: at most 2). Checks that exactly ceil(n / 8) registrations were sent.

#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <vector>

#include "arguments.hpp"
#include "orvale/testing/fake_local_import.hpp"
#include "orvale/zotero/data_directory.hpp"
#include "zotero_import/zotero_file_phase.hpp"

// Passed to posix_spawnp so curl gets this process's environment.
extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kAttachments = 2000;

// Gives each attachment a distinct key: "F" followed by seven characters from a 33-character
// alphabet.
std::string benchKey(int i) {
  const std::string alphabet = "23456789ABCDEFGHIJKLMNPQRSTUVWXYZ";
  std::string key = "F";
  // Writes i in base 33, least significant digit first, padded with the alphabet's first
  // character. For example, i = 0 gives "F2222222" and i = 34 gives "F3322222".
  for (int n = i, d = 0; d < 7; ++d, n /= 33) key.push_back(alphabet[static_cast<std::size_t>(n % 33)]);
  return key;
}

}  // namespace

int main(int argc, char** argv) {
  orvale::bench::Arguments(argc, argv, "").end();
  std::string dirText = (fs::temp_directory_path() / "orvale-file-phase-bench-XXXXXX").string();
  // mkdtemp replaces the XXXXXX in the string's own buffer, so dirText then names the directory it
  // created. If it fails, the bench exits with 2.
  if (!mkdtemp(dirText.data())) return 2;
  const fs::path dir(dirText), home = dir / "home", storage = home / "Zotero" / "storage", prepared = dir / "prepared";
  fs::create_directories(storage);
  fs::create_directories(prepared);

  orvale::zotero::LibrarySnapshot snapshot;
  std::vector<fs::path> uploads;  // what curl sends: the single files and the archives
  for (int i = 0; i < kAttachments; ++i) {
    const std::string key = benchKey(i);
    // Every index goes into the snapshot, including those whose file is never written, so the file
    // phase is handed all 2,000 attachments.
    snapshot.storedAttachments.push_back({key, "main.pdf", "application/pdf", "", 1700000000000, std::nullopt});
    // Indexes with i % 3 == 2 are the 666 missing ones. Of the rest, i % 3 == 1 gives 667 two-file
    // folders and i % 3 == 0 gives 667 single files.
    if (i % 3 == 2) continue;  // missing
    fs::create_directories(storage / key);
    // File size grows with i; for i = 0 the file is "%PDF " plus 4,000 bytes.
    std::ofstream(storage / key / "main.pdf") << "%PDF " << std::string(4000 + i, 'x');
    if (i % 3 == 1) {
      std::ofstream(storage / key / "page.html") << "<html>" << std::string(2000, 'y');
      // The folder is zipped here, before any timing, so curl's side uploads a ready archive and
      // pays nothing for packing it.
      uploads.push_back(orvale::zotero::ZoteroDataDirectory::makeZip(
          {storage / key / "main.pdf", storage / key / "page.html"}, key, prepared));
    } else {
      uploads.push_back(storage / key / "main.pdf");
    }
  }

  orvale::testkit::FakeService service;
  orvale::testkit::FakeLocalImport imports(service);
  imports.setPendingMissing(true);  // every stored attachment is pending
  orvale::api::OrvaleClient orvale(service.baseURL(), orvale::api::OrvaleClientSurface::macos,
                                   [] { return std::optional<std::string>("bench"); });
  orvale::zotero::LocalZoteroClient local(service.baseURL() + "/zotero");

  // Only runZoteroFilePhase falls inside this measurement. Setting up the snapshot and clients
  // happens before it, and writing the curl config happens after it.
  auto start = Clock::now();
  orvale::app::runZoteroFilePhase(orvale::app::ZoteroFilePhaseContext{
      .local = local,
      .orvale = orvale,
      .migrationId = "mig-1",
      .snapshot = snapshot,
      .filesDone = 0,
      .home = home,
      .temporaryFolder = dir,
      .collationLocale = "en_US",
      .sleep = orvale::api::sleepCancellably,
      .stop = {},
      .publish = [](orvale::app::ZoteroImportPhase) {},
  });
  const double ours = std::chrono::duration<double>(Clock::now() - start).count();

  const fs::path config = dir / "uploads.conf";
  {
    std::ofstream out(config);
    // With fail set, HTTP error responses make curl exit nonzero, and the exit-status check below
    // turns that into a return of 2.
    out << "silent\nshow-error\nfail\n";
    // Writes one stanza per prepared upload: the file, a signed storage URL under a path numbered
    // by its index, and discarded output.
    for (std::size_t i = 0; i < uploads.size(); ++i)
      out << "upload-file = \"" << uploads[i].string() << "\"\nurl = \""
          << imports.storage().signedURL("/storage/local-import/curl/" + std::to_string(i))
          << "\"\noutput = \"/dev/null\"\n";
  }
  std::vector<std::string> args = {"curl", "--config", config.string()};
  std::vector<char*> curlArgv;
  for (auto& a : args) curlArgv.push_back(a.data());
  curlArgv.push_back(nullptr);
  start = Clock::now();
  pid_t pid = 0;
  int status = 1;
  // If the spawn fails, no wait happens and status keeps its initial 1.
  if (posix_spawnp(&pid, "curl", nullptr, nullptr, curlArgv.data(), environ) == 0) waitpid(pid, &status, 0);
  const double theirs = std::chrono::duration<double>(Clock::now() - start).count();
  // The temporary tree is removed before the exit-status check, so a failed curl run still cleans
  // up.
  fs::remove_all(dir);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return 2;

  const std::size_t registrations = imports.registrations().size();
  // This is ceil(2000 / 8) done in integer arithmetic: (2000 + 7) / 8 = 250.
  const std::size_t expected = (static_cast<std::size_t>(kAttachments) + 7) / 8;
  std::printf("%d attachments, %zu uploaded: file phase %.2f s, curl %.2f s\n", kAttachments, imports.received().size(),
              ours, theirs);
  std::printf("time ratio (file phase / curl): %.2f (goal: <= 2)\n", ours / theirs);
  std::printf("registrations: %zu (expected %zu)\n", registrations, expected);
  // Only the registration count decides the exit code; the time ratio is printed but not checked.
  return registrations == expected ? 0 : 1;
}
