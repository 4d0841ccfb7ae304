// Zotero import runs against the loopback fake service and fake Zotero server, with the waits
// recorded instead of slept.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <thread>

#include "main_loop.hpp"
#include "orvale/base/md5.hpp"
#include "orvale/base/uuid.hpp"
#include "orvale/testing/fake_local_import.hpp"
#include "orvale/testing/fake_zotero.hpp"
#include "orvale/zotero/errors.hpp"
#include "temp_folder.hpp"
#include "zotero_import/zotero_import_pipeline.hpp"

namespace orvale::app {
namespace {

namespace fs = std::filesystem;
using Phase = ZoteroImportPhase;
using Issue = ZoteroImportIssue;
using orvale::testkit::FakeLocalImport;
using orvale::testkit::FakeService;
using orvale::testkit::FakeZotero;

// Builds the JSON of an imported-file attachment by plain concatenation, with a fixed mtime. The
// parent key is added only when it is non-empty, so "" gives a top-level attachment. Nothing is
// escaped, so callers pass text that is already valid inside a JSON string; the NUL case passes
// the JSON escape itself.
std::string zoteroAttachment(const std::string& key, const std::string& filename, const std::string& parent = "",
                             const std::string& contentType = "application/pdf") {
  std::string json = R"({"key":")" + key + R"(","itemType":"attachment","linkMode":"imported_file","filename":")" +
                     filename + R"(","contentType":")" + contentType + R"(","mtime":1700000000000)";
  if (!parent.empty()) json += R"(,"parentItem":")" + parent + "\"";
  return json + "}";
}

// One FakeService hosts both the fake import endpoints and the fake Zotero server. The pipeline's
// sleep option records each delay instead of waiting. Members are built in declaration order, so
// `service` must precede `imports` and `zotero`, which take it, and the temp folders must precede
// the pipeline, which reads their paths.
struct ZoteroRunHarness {
  FakeService service;
  FakeLocalImport imports{service};
  FakeZotero zotero{service};
  app::testkit::TempFolder home, temporary;
  std::mutex mutex;
  std::vector<double> waits;
  std::atomic<int> tokenCalls{0};
  std::optional<std::string> token = "tok";
  // The token callback counts its calls and returns whatever `token` holds at that moment, so
  // resetting `token` before a run makes every request go out without one.
  api::OrvaleClient orvale{service.baseURL(), api::OrvaleClientSurface::macos, [this] {
                             ++tokenCalls;
                             return token;
                           }};
  zotero::LocalZoteroClient local{zotero.baseURL()};
  std::unique_ptr<ZoteroImportPipeline> pipeline;
  std::vector<Phase> phases;
  std::exception_ptr error;
  std::stop_source stop;

  explicit ZoteroRunHarness(std::string locale = "en_US") {
    pipeline = std::make_unique<ZoteroImportPipeline>(ZoteroImportPipeline::Options{
        .sleep =
            [this](api::RetryDelay delay, std::stop_token) {
              std::lock_guard lock(mutex);
              waits.push_back(delay.count());
            },
        .owner = [] { return std::string("installation-1"); },
        .home = home.path(),
        .temporaryFolder = temporary.path(),
        .collationLocale = std::move(locale),
    });
    // Every phase the pipeline publishes is appended, so tests can check both the order of phases
    // and values seen only in passing.
    pipeline->phase().changed().connect([this](const Phase& phase) { phases.push_back(phase); });
    local.setProbeTimeout(app::testkit::kPatientZoteroProbe);
  }

  // Zotero's data layout under the temporary home: one folder per attachment key inside
  // `Zotero/storage`.
  fs::path storage() const { return home.path() / "Zotero" / "storage"; }
  // Creates the key folder and writes the bytes. An empty string still creates the file, which is
  // how the empty-attachment cases are arranged.
  void storeFile(const std::string& key, const std::string& name, const std::string& bytes) {
    fs::create_directories(storage() / key);
    std::ofstream(storage() / key / name, std::ios::binary) << bytes;
  }

  // Runs on a worker as the window does; returns once every posted phase has been applied.
  void run(std::optional<std::string> destination = "dest-1") {
    std::atomic<bool> ended{false};
    std::thread worker([&] {
      try {
        pipeline->runOrThrow(local, orvale, destination, stop.get_token());
      } catch (...) {
        error = std::current_exception();
      }
      ended = true;
    });
    EXPECT_TRUE(app::testkit::runMainLoopUntil([&] { return ended.load(); }));
    worker.join();
    EXPECT_TRUE(app::testkit::runPostedWork());  // the phases the run posted
  }

  const Phase& last() const { return pipeline->phase().get(); }
  std::vector<double> recordedWaits() {
    std::lock_guard lock(mutex);
    return waits;
  }
  // Counts only requests outside the fake Zotero's `/api/users/0` paths, that is, those to the
  // import service. Zero means the run stopped before contacting it.
  std::size_t serviceRequests() const {
    std::size_t count = 0;
    for (const auto& r : service.requests())
      if (!r.path.starts_with("/api/users/0")) ++count;
    return count;
  }
  // The run creates its scratch files under `temporary`; an empty folder means they were all
  // removed.
  bool scratchGone() const { return fs::is_empty(temporary.path()); }
  // The attachment downloads made from the fake Zotero, identified by their `/items/<key>/file`
  // path.
  std::vector<std::string> fileRequests() const {
    std::vector<std::string> paths;
    for (const auto& r : service.requests())
      if (r.path.starts_with("/api/users/0/items/") && r.path.ends_with("/file")) paths.push_back(r.path);
    return paths;
  }
  // Returns a pointer into the current phase's issue list, or nullptr when no issue has that id.
  // The pointer is valid only until the phase changes.
  const Issue* issue(const std::string& id) const {
    for (const auto& i : last().issues)
      if (i.id == id) return &i;
    return nullptr;
  }
  // True only when the stored error is a NetworkError with the cancelled code. No error, or an
  // error of any other type, gives false.
  bool cancelled() const {
    try {
      if (error) std::rethrow_exception(error);
    } catch (const api::NetworkError& e) {
      return e.code() == api::NetworkErrorCode::cancelled;
    } catch (...) {
    }
    return false;
  }
};

// Every entry below `root` with its size (0 for folders and links), links not followed.
std::map<std::string, std::uintmax_t> treeOf(const fs::path& root) {
  // Maps each relative path to its size. The iterator does not descend into linked folders by
  // default, and `is_regular_file` follows links, so the `!is_symlink` test keeps links at 0.
  // Comparing two snapshots detects any file added, removed or resized.
  std::map<std::string, std::uintmax_t> tree;
  for (fs::recursive_directory_iterator it(root), end; it != end; ++it)
    tree[fs::relative(it->path(), root).string()] = it->is_regular_file() && !it->is_symlink() ? it->file_size() : 0;
  return tree;
}

// A Zotero transport whose every request times out, as a Zotero that hangs does.
class TimingOutTransport : public api::HTTPTransport {
 public:
  // Every request throws timedOut, so the client sees a server that accepts requests but never
  // answers.
  api::HTTPReply send(const api::HTTPRequest&, std::stop_token) override {
    throw api::NetworkError(api::NetworkErrorCode::timedOut);
  }
};

// Three ways the local Zotero can be unusable, each with its own sentence. The collections listing
// answers 403, the address has no server, or every request times out. In each case the run fails
// before a single request reaches the import service.
TEST(ZoteroImportRun, ZoteroUnavailableStopsBeforeTheService) {
  const std::string refused =
      "Zotero is running, but it isn't letting Orvale read the library. In Zotero, open Settings \u2192 Advanced and "
      "tick 'Allow other applications on this computer to communicate with Zotero', then try again.";
  {
    ZoteroRunHarness h;
    h.service.inject("/api/users/0/collections", FakeService::Fault::withStatus(403));
    h.run();
    EXPECT_EQ(h.last(), Phase::failed(refused));
    EXPECT_EQ(h.serviceRequests(), 0u);
    // Checking Zotero is always the first phase published.
    EXPECT_EQ(h.phases.front(), Phase::checkingZotero());
  }
  {
    // The FakeService is destroyed when its block ends, so `gone` points at an address where
    // nothing serves any more.
    std::string gone;
    {
      FakeService stopped;
      gone = stopped.baseURL() + "/api/users/0";
    }
    ZoteroRunHarness h;
    h.local = zotero::LocalZoteroClient(gone);
    h.run();
    EXPECT_EQ(h.last(), Phase::failed("Zotero isn't running on this computer. Open Zotero and try again."));
    EXPECT_EQ(h.serviceRequests(), 0u);
  }
  {
    ZoteroRunHarness h;
    h.local = zotero::LocalZoteroClient(h.zotero.baseURL(), std::make_shared<TimingOutTransport>(), nullptr);
    h.run();
    EXPECT_EQ(h.last(), Phase::failed("Zotero is running, but it has stopped answering Orvale. Quit Zotero, open it "
                                      "again, then try the import."));
    EXPECT_EQ(h.serviceRequests(), 0u);
  }
}

// Single-file, multi-file, missing and empty attachments, through every phase to finished.
TEST(ZoteroImportRun, AWholeRunCopiesFilesAndListsWhatNeedsAttention) {
  // Four attachments exercise the file outcomes: a single PDF under a parent book, an HTML page
  // with a stylesheet beside it, a key folder without its file, and a zero-byte PDF.
  ZoteroRunHarness h;
  h.zotero.addCollection(R"({"key":"C2345678","name":"Thesis"})");
  h.zotero.addItem(R"({"key":"P2345678","itemType":"book","title":"A book"})");
  h.zotero.addItem(zoteroAttachment("A2345678", "single.pdf", "P2345678"));
  h.zotero.addItem(zoteroAttachment("B2345678", "index.html", "", "text/html"));
  h.zotero.addItem(zoteroAttachment("C3456789", "missing.pdf"));
  h.zotero.addItem(zoteroAttachment("D2345678", "empty.pdf", "P2345678"));
  h.storeFile("A2345678", "single.pdf", "%PDF single");
  h.storeFile("B2345678", "index.html", "<html>");
  h.storeFile("B2345678", "style.css", "body{}");
  h.storeFile("D2345678", "empty.pdf", "");
  fs::create_directories(h.storage() / "C3456789");
  // Four scripted status answers for conn-1. The run must pass the non-final ones, including the
  // capitalised "Running", and surface "Writing items" as server-writing text. The recorded waits,
  // four of 2, match these polls.
  h.imports.scriptStatus("conn-1", {{"queued"}, {"running", "Writing items"}, {"Running"}, {"copying_files"}});

  h.run();
  ASSERT_FALSE(h.error);
  const auto& last = h.last();
  ASSERT_EQ(last.kind, Phase::Case::finished) << last.text;
  // Issues are sorted by file name, so "empty.pdf" comes before "missing.pdf". An issue names its
  // parent's title when it has one ("A book") and otherwise has no parent title.
  EXPECT_EQ(last.issues, (std::vector<Issue>{
                             {"D2345678", "empty.pdf", "A book", Issue::Kind::emptyInZotero,
                              "empty.pdf is empty on disk \u2014 Zotero may not have finished downloading it."},
                             {"C3456789", "missing.pdf", std::nullopt, Issue::Kind::missingFromMac,
                              "missing.pdf is listed in Zotero, but its file is not on this computer."},
                         }));
  EXPECT_EQ(h.imports.owner(), "installation-1");
  EXPECT_EQ(h.imports.destination(), "dest-1");
  auto received = h.imports.received();
  // Only the two attachments whose files exist with content arrive; the empty and missing ones
  // yield issues instead.
  ASSERT_EQ(received.size(), 2u);
  EXPECT_EQ(received["A2345678"].md5, base::md5Hex("%PDF single"));
  EXPECT_EQ(received["A2345678"].contentType, "application/pdf");
  // The attachment whose folder holds more than one file is sent as a zip.
  EXPECT_EQ(received["B2345678"].contentType, "application/zip");
  auto registrations = h.imports.registrations();
  ASSERT_EQ(registrations.size(), 1u);
  // One registration batch holds both files. For the HTML bundle, `md5` and `size` describe
  // index.html itself ("<html>" is 6 bytes), while `zipMd5` and `zipSize` must match the archive
  // that storage received.
  ASSERT_EQ(registrations[0].size(), 2u);
  EXPECT_EQ(registrations[0][1].md5, base::md5Hex("<html>"));
  EXPECT_EQ(registrations[0][1].size, 6);
  EXPECT_EQ(registrations[0][1].zipMd5, received["B2345678"].md5);
  EXPECT_EQ(registrations[0][1].zipSize, received["B2345678"].size);
  // Files are uploaded one at a time, never in parallel.
  EXPECT_EQ(h.imports.storage().maxInFlight(), 1);
  EXPECT_TRUE(fs::exists(h.storage() / "A2345678/single.pdf")) << "Zotero's own file stays";
  EXPECT_TRUE(h.scratchGone());
  EXPECT_EQ(h.recordedWaits(), (std::vector<double>{2, 2, 2, 2}));

  // Collapses runs of the same phase kind, so the sequence lists each stage once in the order it
  // was entered.
  std::vector<Phase::Case> seen;
  for (const auto& phase : h.phases)
    if (seen.empty() || seen.back() != phase.kind) seen.push_back(phase.kind);
  EXPECT_EQ(seen,
            (std::vector<Phase::Case>{Phase::Case::checkingZotero, Phase::Case::reading, Phase::Case::staging,
                                      Phase::Case::serverWriting, Phase::Case::uploadingFiles, Phase::Case::finished}));
  EXPECT_THAT(h.phases, ::testing::Contains(Phase::serverWriting("Writing items")));
}

// Which connection is polled for status: an id returned when the import starts wins. Otherwise the
// destination is used, and with neither the fake's "conn-1" is used. Exactly one migration request
// goes to the chosen id, and the destination is passed on as given, or "" when absent.
TEST(ZoteroImportRun, StatusConnectionChoice) {
  struct ConnectionCase {
    std::string startConnection;
    std::optional<std::string> destination;
    std::string expected;
  };
  const std::vector<ConnectionCase> cases = {
      {"from-start", "dest-1", "from-start"},
      {"", "dest-1", "dest-1"},
      {"", std::nullopt, "conn-1"},
  };
  for (const auto& c : cases) {
    ZoteroRunHarness h;
    h.imports.setConnectionId(c.startConnection);
    h.imports.scriptStatus(c.expected, {{"done"}});
    h.run(c.destination);
    EXPECT_EQ(h.last().kind, Phase::Case::finished) << c.expected;
    EXPECT_EQ(h.service.requestsTo("/api/connections/" + c.expected + "/migration").size(), 1u) << c.expected;
    EXPECT_EQ(h.imports.destination(), c.destination.value_or(""));
  }
}

// A failed status without detail gives a generic sentence; with detail, the detail itself is
// shown. An account with no connections fails with its own sentence, but only after start and
// stage have been sent once.
TEST(ZoteroImportRun, StatusEndings) {
  {
    ZoteroRunHarness h;
    h.imports.scriptStatus("conn-1", {{"failed"}});
    h.run();
    EXPECT_EQ(h.last(), Phase::failed("The import stopped."));
  }
  {
    ZoteroRunHarness h;
    h.imports.scriptStatus("conn-1", {{"failed", "", "Bad data"}});
    h.run();
    EXPECT_EQ(h.last(), Phase::failed("Bad data"));
  }
  {
    ZoteroRunHarness h;
    h.imports.setConnections({});
    h.run();
    EXPECT_EQ(h.last(), Phase::failed("This account has no Orvale library to import into yet."));
    EXPECT_EQ(h.imports.stagedBodies().size(), 1u) << "start and stage come first";
  }
}

// Every migration request answers 503, giving seven attempts and seven recorded waits. After the
// first 2 the delays double from 2 and are capped at 60 (32 would double to 64). The error then
// reads as a lost server with the reassurance that copied work survives.
TEST(ZoteroImportRun, TransientFailuresAreRetriedWithTheDefaultWaits) {
  ZoteroRunHarness h;
  h.service.inject("/api/connections/conn-1/migration", FakeService::Fault::withStatus(503));
  h.run();
  ASSERT_TRUE(h.error);
  EXPECT_EQ(h.recordedWaits(), (std::vector<double>{2, 2, 4, 8, 16, 32, 60}));
  EXPECT_EQ(h.service.requestsTo("/api/connections/conn-1/migration").size(), 7u);
  EXPECT_EQ(ZoteroImportPipeline::describe(h.error),
            "The server stopped answering. Nothing already copied is lost \u2014 start the import again to carry on.");
}

// Without a token the run throws, and `describe` turns that into the sign-in sentence.
TEST(ZoteroImportRun, NoTokenEndsTheRunWithTheSignInSentence) {
  ZoteroRunHarness h;
  h.token.reset();
  h.run();
  ASSERT_TRUE(h.error);
  EXPECT_EQ(ZoteroImportPipeline::describe(h.error), "Sign in in the main window first.");
}

// 422 validation details become "<last loc element>: msg". Non-JSON or empty refusal bodies give a
// generic sentence with the status. A rate limit shows a JSON detail when there is one, otherwise
// the retry seconds. Network errors keep their own message plus the carry-on sentence.
TEST(ZoteroImportDescribe, Table) {
  auto of = [](auto error) { return ZoteroImportPipeline::describe(std::make_exception_ptr(error)); };
  EXPECT_EQ(of(api::OrvaleAPIError::http(422, R"({"detail":[{"loc":["body","name"],"msg":"too short"}]})")),
            "name: too short");
  EXPECT_EQ(of(api::OrvaleAPIError::http(404, "")), "The server refused the request (404).");
  EXPECT_EQ(of(api::OrvaleAPIError::http(403, "<html>")), "The server refused the request (403).");
  EXPECT_EQ(of(api::OrvaleAPIError::rateLimited(7, "<html>slow</html>")),
            "Orvale asked to slow down. Try again in 7 s.");
  EXPECT_EQ(of(api::OrvaleAPIError::rateLimited(7, R"({"detail":"Easy there"})")), "Easy there");
  EXPECT_EQ(of(api::OrvaleAPIError::unauthorized()), "Your session has expired. Sign in again.");
  EXPECT_EQ(of(zotero::ZoteroLocalError::http(500)), "Zotero answered 500 when Orvale asked for the library.");
  const api::NetworkError lost(api::NetworkErrorCode::networkConnectionLost);
  EXPECT_EQ(of(lost),
            lost.userMessage() + " Nothing already copied is lost \u2014 start the import again to carry on.");
}

// 19 attachments are registered in batches of 8, 8 and 3, with keys in the order Zotero listed
// them. This must hold both with the pending-file list available and, per the test's name, with it
// answering 404.
TEST(ZoteroFilePhase, BatchesOfEightInSnapshotOrderAndPending404) {
  for (const bool pendingMissing : {false, true}) {
    ZoteroRunHarness h;
    std::vector<std::string> keys;
    for (int i = 0; i < 19; ++i) {
      // Each key is "K", six "A"s and one character picked by index from the string, so all 19
      // keys differ.
      std::string key = "K" + std::string(6, 'A') + std::string(1, "23456789ABCDEFGHJKLMNPQRSTU"[i]);
      keys.push_back(key);
      h.zotero.addItem(zoteroAttachment(key, "f" + std::to_string(i) + ".pdf"));
      h.storeFile(key, "f" + std::to_string(i) + ".pdf", "file " + std::to_string(i));
    }
    h.imports.setPendingMissing(pendingMissing);
    h.run();
    ASSERT_EQ(h.last().kind, Phase::Case::finished) << h.last().text;
    std::vector<std::size_t> sizes;
    std::vector<std::string> order;
    for (const auto& batch : h.imports.registrations()) {
      sizes.push_back(batch.size());
      for (const auto& file : batch) order.push_back(file.key);
    }
    EXPECT_EQ(sizes, (std::vector<std::size_t>{8, 8, 3}));
    EXPECT_EQ(order, keys);
    EXPECT_EQ(h.imports.received().size(), 19u);
    EXPECT_TRUE(h.last().issues.empty());
  }
}

// No key folder is created, so the file must be fetched from the fake Zotero into scratch. The
// received MD5 is that of the downloaded bytes, and the scratch copy is gone afterwards.
TEST(ZoteroFilePhase, WithoutADataDirectoryFilesAreDownloadedIntoScratch) {
  ZoteroRunHarness h;
  h.zotero.addItem(zoteroAttachment("A2345678", "a.pdf"));
  h.zotero.setFile("A2345678", "downloaded bytes");
  h.run();
  ASSERT_EQ(h.last().kind, Phase::Case::finished) << h.last().text;
  EXPECT_EQ(h.imports.received()["A2345678"].md5, base::md5Hex("downloaded bytes"));
  EXPECT_TRUE(h.scratchGone());
}

// Trace: R and S are refused by verdict, N gets no upload URL, so F makes the first upload and
// takes the single 403. L then gets 429 twice with a 3-second retry, is waited out and arrives.
// "bad/key1" contains a slash, so it is rejected as an unusable key before anything is sent.
TEST(ZoteroFilePhase, VerdictsUploadFailuresAndFinishing) {
  ZoteroRunHarness h;
  using Verdict = FakeLocalImport::Verdict;
  const std::vector<std::string> names = {"refused.pdf", "plain.pdf", "nourl.pdf", "forbidden.pdf", "limited.pdf"};
  const std::vector<std::string> keys = {"R2345678", "S2345678", "N2345678", "F2345678", "L2345678"};
  for (std::size_t i = 0; i < keys.size(); ++i) {
    h.zotero.addItem(zoteroAttachment(keys[i], names[i]));
    h.storeFile(keys[i], names[i], "bytes of " + names[i]);
  }
  h.zotero.addItem(zoteroAttachment("bad/key1", "bad.pdf"));
  h.imports.setVerdict("R2345678", {Verdict::Kind::refuse, "rejected", "Too large for your plan"});
  // A refusal without detail falls back to "The server refused this file."
  h.imports.setVerdict("S2345678", {Verdict::Kind::refuse, "rejected", std::nullopt});
  h.imports.setVerdict("N2345678", {Verdict::Kind::uploadWithoutURL});
  // Storage answers the first upload with 403, the next one twice with 429 (waited out).
  h.imports.storage().fail(403, std::nullopt, 1);
  h.imports.storage().fail(429, "3", 2);
  h.run();
  ASSERT_EQ(h.last().kind, Phase::Case::finished) << h.last().text;
  std::map<std::string, std::string> reasons;
  for (const auto& issue : h.last().issues) reasons[issue.filename] = issue.reason;
  EXPECT_EQ(reasons, (std::map<std::string, std::string>{
                         {"bad.pdf", "Zotero gave this attachment a key Orvale cannot use."},
                         {"forbidden.pdf", "The server refused the request (403)."},
                         {"nourl.pdf", "The server accepted this file but sent no address to copy it to."},
                         {"plain.pdf", "The server refused this file."},
                         {"refused.pdf", "Too large for your plan"},
                     }));
  EXPECT_EQ(h.imports.received().size(), 1u) << "only the rate-limited file arrived";
  EXPECT_TRUE(h.imports.received().contains("L2345678"));
  EXPECT_THAT(h.recordedWaits(), ::testing::Contains(3.0));
}

// A final "failed" status fails the run. A final "partial" after the service said the file already
// exists leaves it unreceived, which is reported as copy-failed with the key standing as its name.
TEST(ZoteroFilePhase, FinalStatusAndNotReceivedFiles) {
  {
    ZoteroRunHarness h;
    h.imports.setFinalStatus("failed");
    h.run();
    EXPECT_EQ(h.last(), Phase::failed("Some files could not be copied. Run the import again to retry them."));
  }
  {
    // Staged but never offered: the service reports it at finishing.
    ZoteroRunHarness h;
    h.zotero.addItem(zoteroAttachment("A2345678", "a.pdf"));
    h.storeFile("A2345678", "a.pdf", "x");
    h.imports.setVerdict("A2345678", {FakeLocalImport::Verdict::Kind::exists});
    h.imports.setFinalStatus("partial");
    h.run();
    ASSERT_EQ(h.last().kind, Phase::Case::finished) << h.last().text;
    EXPECT_EQ(h.last().issues, (std::vector<Issue>{{"A2345678", "A2345678", std::nullopt, Issue::Kind::copyFailed,
                                                    "The file was not available from this computer."}}));
  }
}

// Under both locales the missing-file issues sort as "apfel", "Äpfel", "Zebra": case and accent
// yield to the base letters, unlike a plain byte order, which would put "Zebra" first and "Äpfel"
// last.
TEST(ZoteroFilePhase, IssuesFollowTheLocale) {
  for (const std::string locale : {"de_DE", "en_US"}) {
    ZoteroRunHarness h(locale);
    for (const auto& [key, name] : std::vector<std::pair<std::string, std::string>>{
             {"Z2345678", "Zebra"}, {"A2345678", "apfel"}, {"B2345678", "\u00C4pfel"}}) {
      h.zotero.addItem(zoteroAttachment(key, name));
      fs::create_directories(h.storage() / key);
    }
    h.run();
    std::vector<std::string> order;
    for (const auto& issue : h.last().issues) order.push_back(issue.filename);
    EXPECT_EQ(order, (std::vector<std::string>{"apfel", "\u00C4pfel", "Zebra"})) << locale;
  }
}

// A key folder that is a link out of the data folder: nothing behind it is read or sent.
TEST(ZoteroFilePhase, ALinkedKeyFolderIsMissingAndItsFilesNeverLeave) {
  // The link sits at home/Zotero/storage/LINK2345, and its target "../../secret" resolves to
  // home/secret. The attachment must be reported as missing, and the canary bytes must appear in
  // no request body and no form part.
  ZoteroRunHarness h;
  const std::string canary = "CANARY-BYTES-FROM-OUTSIDE";
  fs::create_directories(h.home.path() / "secret");
  std::ofstream(h.home.path() / "secret/canary.pdf", std::ios::binary) << canary;
  std::ofstream(h.home.path() / "secret/notes.txt", std::ios::binary) << canary;
  fs::create_directories(h.storage());
  fs::create_symlink("../../secret", h.storage() / "LINK2345");
  h.zotero.addItem(zoteroAttachment("LINK2345", "canary.pdf"));
  h.run();
  ASSERT_EQ(h.last().kind, Phase::Case::finished) << h.last().text;
  ASSERT_NE(h.issue("LINK2345"), nullptr);
  EXPECT_EQ(h.issue("LINK2345")->kind, Issue::Kind::missingFromMac);
  EXPECT_TRUE(h.imports.received().empty());
  EXPECT_TRUE(h.imports.registrations().empty());
  EXPECT_TRUE(h.imports.storage().objects().empty());
  for (const auto& request : h.service.requests()) {
    EXPECT_EQ(request.body.find(canary), std::string::npos) << request.path;
    for (const auto& part : request.formParts) EXPECT_EQ(part.content.find(canary), std::string::npos) << request.path;
  }
}

// A window that closes stops its run: what is being prepared is dropped without an issue of its
// own, nothing more is prepared or registered, and the scratch folder goes.
TEST(ZoteroFilePhase, AStopWhilePreparingEndsTheRunWithoutRegistering) {
  // The handler requests the stop during the named request but still answers it, so the run meets
  // the stop at its next check, not through a failed request. With files on disk, B (empty) and C
  // (missing) would each produce an issue if they were examined.
  struct StopCase {
    std::string name;
    std::string stopAt;  // the request during which the stop comes
    bool onDisk;         // the files are in Zotero's folder rather than fetched from Zotero
  };
  const std::vector<StopCase> cases = {
      {"before the first attachment", "/api/library/local-import/mig-1/files/pending", true},
      {"while fetching the first file", "/api/users/0/items/A2345678/file", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ZoteroRunHarness h;
    for (const std::string key : {"A2345678", "B2345678", "C2345678"}) h.zotero.addItem(zoteroAttachment(key, "f.pdf"));
    if (c.onDisk) {
      h.storeFile("A2345678", "f.pdf", "bytes");
      h.storeFile("B2345678", "f.pdf", "");  // would be an issue were it looked at
      fs::create_directories(h.storage() / "C2345678");
    }
    h.service.on("GET", c.stopAt, [&h](const FakeService::Request& request) {
      h.stop.request_stop();
      FakeService::Response response;
      if (request.path.ends_with("/pending")) {
        response.body = R"({"keys":["A2345678","B2345678","C2345678"]})";
      } else {
        response.body = "bytes";
        response.contentType = "application/octet-stream";
      }
      return response;
    });
    h.run();
    // The stop surfaces as a cancelled network error. No phase ever carries an issue, at most the
    // one download in flight was made, nothing is registered or finished, and scratch is emptied.
    EXPECT_TRUE(h.cancelled());
    for (const auto& phase : h.phases) EXPECT_TRUE(phase.issues.empty()) << "an attachment was prepared after the stop";
    EXPECT_LE(h.fileRequests().size(), 1u);
    EXPECT_TRUE(h.imports.registrations().empty());
    EXPECT_EQ(h.imports.finishCount(), 0);
    EXPECT_TRUE(h.scratchGone());
  }
}

// The same attachment JSON without an mtime field, for the case that expects an mtime of 0 to be
// registered as the current time.
std::string attachmentWithoutMtime(const std::string& key, const std::string& filename) {
  return R"({"key":")" + key + R"(","itemType":"attachment","linkMode":"imported_file","filename":")" + filename +
         R"(","contentType":"application/pdf"})";
}

std::int64_t millisecondsNow() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// Edges of the file phase and its ending, one harness each.
TEST(ZoteroFilePhase, Edges) {
  struct EdgeCase {
    std::string name;
    std::function<void(ZoteroRunHarness&)> arrange;
    std::function<void(ZoteroRunHarness&)> check;
  };
  const std::string notOnDisk = "missing.pdf is listed in Zotero, but its file is not on this computer.";
  // Captured by reference: the arrange step stores the time just before the run, and the check
  // reads it. This works because the cases run one after another.
  std::int64_t before = 0;
  const std::vector<EdgeCase> cases = {
      {"an mtime of 0 is registered as now",
       [&](ZoteroRunHarness& h) {
         h.zotero.addItem(attachmentWithoutMtime("A2345678", "a.pdf"));
         h.storeFile("A2345678", "a.pdf", "a");
         before = millisecondsNow();
       },
       [&](ZoteroRunHarness& h) {
         ASSERT_EQ(h.imports.registrations().size(), 1u);
         const auto mtime = h.imports.registrations()[0][0].mtime;
         EXPECT_GE(mtime, before);
         EXPECT_LE(mtime, millisecondsNow());
       }},
      {"a refusal for a key outside the batch is an unknown file",
       [](ZoteroRunHarness& h) {
         h.zotero.addItem(zoteroAttachment("A2345678", "a.pdf"));
         h.storeFile("A2345678", "a.pdf", "a");
         // The register answer adds a rejection for Q2345678, a key not in the batch. It must
         // become an issue named "Unknown Zotero file", with a fresh UUID as its id and the
         // service's detail as its reason, and never an issue under Q's key.
         h.service.on("POST", "/api/library/local-import/mig-1/files/register", [](const FakeService::Request&) {
           FakeService::Response response;
           response.body = R"({"files":[{"key":"A2345678","status":"exists"},)"
                           R"({"key":"Q2345678","status":"rejected","detail":"Not part of this import"}]})";
           return response;
         });
       },
       [](ZoteroRunHarness& h) {
         ASSERT_EQ(h.last().kind, Phase::Case::finished) << h.last().text;
         const Issue* unknown = nullptr;
         for (const auto& issue : h.last().issues)
           if (issue.filename == "Unknown Zotero file") unknown = &issue;
         ASSERT_NE(unknown, nullptr);
         EXPECT_TRUE(base::UUID::parse(unknown->id)) << unknown->id;
         EXPECT_EQ(unknown->reason, "Not part of this import");
         EXPECT_EQ(h.issue("Q2345678"), nullptr);
       }},
      {"a lower files_done never lowers the count",
       [](ZoteroRunHarness& h) {
         // Nine distinct keys, A2345672 through A234567A, each with a file whose content is its
         // key.
         for (int i = 0; i < 9; ++i) {
           const std::string key = "A234567" + std::string(1, "23456789A"[i]);
           h.zotero.addItem(zoteroAttachment(key, key + ".pdf"));
           h.storeFile(key, key + ".pdf", key);
         }
         // The service reports zero files done. Uploading phases must never show a smaller count
         // than before and must still reach 9.
         h.imports.reportFilesDone(0);
       },
       [](ZoteroRunHarness& h) {
         std::int64_t highest = 0;
         for (const auto& phase : h.phases) {
           if (phase.kind != Phase::Case::uploadingFiles) continue;
           EXPECT_GE(phase.done, highest);
           highest = std::max(highest, phase.done);
         }
         EXPECT_EQ(highest, 9);
       }},
      {"not received at the end keeps the issue a file already has",
       [](ZoteroRunHarness& h) {
         // A file missing from disk while the final status is "partial": its missing-from-disk
         // issue stays as the only one, not replaced or joined by a not-received issue.
         h.zotero.addItem(zoteroAttachment("M2345678", "missing.pdf"));
         fs::create_directories(h.storage() / "M2345678");
         h.imports.setFinalStatus("partial");
       },
       [&](ZoteroRunHarness& h) {
         ASSERT_EQ(h.last().kind, Phase::Case::finished) << h.last().text;
         EXPECT_EQ(
             h.last().issues,
             (std::vector<Issue>{{"M2345678", "missing.pdf", std::nullopt, Issue::Kind::missingFromMac, notOnDisk}}));
       }},
      {"a final failed is a failure even with issues",
       [](ZoteroRunHarness& h) {
         h.zotero.addItem(zoteroAttachment("M2345678", "missing.pdf"));
         fs::create_directories(h.storage() / "M2345678");
         h.imports.setFinalStatus("failed");
       },
       [](ZoteroRunHarness& h) {
         EXPECT_EQ(h.last(), Phase::failed("Some files could not be copied. Run the import again to retry them."));
       }},
      {"a NUL in a file name does not cut its sentence",
       [](ZoteroRunHarness& h) {
         h.zotero.addItem(zoteroAttachment("M2345678", "a\\u0000b.pdf"));
         fs::create_directories(h.storage() / "M2345678");
       },
       [](ZoteroRunHarness& h) {
         ASSERT_NE(h.issue("M2345678"), nullptr);
         EXPECT_EQ(h.issue("M2345678")->reason,
                   "a\uFFFDb.pdf is listed in Zotero, but its file is not on this computer.");
       }},
      {"a batch that prepares nothing registers nothing",
       [](ZoteroRunHarness& h) {
         // Two missing files and one empty file give three issues, and since none of them can be
         // prepared, no register request is sent at all.
         for (const std::string key : {"M2345678", "N2345678"}) {
           h.zotero.addItem(zoteroAttachment(key, "missing.pdf"));
           fs::create_directories(h.storage() / key);
         }
         h.storeFile("E2345678", "empty.pdf", "");
         h.zotero.addItem(zoteroAttachment("E2345678", "empty.pdf"));
       },
       [](ZoteroRunHarness& h) {
         ASSERT_EQ(h.last().kind, Phase::Case::finished) << h.last().text;
         EXPECT_EQ(h.last().issues.size(), 3u);
         EXPECT_TRUE(h.imports.registrations().empty());
         EXPECT_EQ(h.service.requestsTo("/api/library/local-import/mig-1/files/register").size(), 0u);
       }},
      {"a refused registration ends the run and the scratch folder goes",
       [](ZoteroRunHarness& h) {
         h.zotero.addItem(zoteroAttachment("B2345678", "index.html", "", "text/html"));
         h.storeFile("B2345678", "index.html", "<html>");
         h.storeFile("B2345678", "style.css", "body{}");
         // A 422 on registration throws after the HTML bundle was zipped into scratch. The error
         // reads as a refusal with its status, and scratch is still emptied.
         h.service.inject("/api/library/local-import/mig-1/files/register", FakeService::Fault::withStatus(422));
       },
       [](ZoteroRunHarness& h) {
         ASSERT_TRUE(h.error);
         EXPECT_EQ(ZoteroImportPipeline::describe(h.error), "The server refused the request (422).");
         EXPECT_TRUE(h.scratchGone());
       }},
      {"a key that is no item key touches nothing outside the scratch folder",
       [](ZoteroRunHarness& h) {
         h.storeFile("A2345678", "a.pdf", "a");
         fs::create_directories(h.home.path() / "escape");
         std::ofstream(h.home.path() / "escape/keep.pdf") << "keep";
         // Keys made of path steps, none of them a plain item key. Each becomes an issue without
         // any download or registration, and the tree check afterwards confirms that
         // escape/keep.pdf and A2345678 are untouched.
         for (const std::string key : {"../../escape", "../A2345678", "..", "A2345678/../../escape"})
           h.zotero.addItem(zoteroAttachment(key, "keep.pdf"));
       },
       [](ZoteroRunHarness& h) {
         ASSERT_EQ(h.last().kind, Phase::Case::finished) << h.last().text;
         EXPECT_EQ(h.last().issues.size(), 4u);
         EXPECT_TRUE(h.fileRequests().empty());
         EXPECT_TRUE(h.imports.registrations().empty());
         EXPECT_TRUE(h.scratchGone());
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ZoteroRunHarness h;
    c.arrange(h);
    // Taken after arrange, so files the case itself created are part of the baseline.
    const auto homeBefore = treeOf(h.home.path());
    h.run();
    c.check(h);
    EXPECT_EQ(treeOf(h.home.path()), homeBefore) << "Zotero's folder is only read";
  }
}

}  // namespace
}  // namespace orvale::app
