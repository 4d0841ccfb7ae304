// The local-import conversation through libcurl against the loopback fake service.

#include <gtest/gtest.h>

#include <stdlib.h>

#include <filesystem>
#include <fstream>

#include "orvale/api/client.hpp"
#include "orvale/base/md5.hpp"
#include "orvale/testing/fake_local_import.hpp"

namespace orvale::api {
namespace {

using testkit::FakeLocalImport;
using testkit::FakeService;

// Members are built in declaration order, so the service exists before the import fake attaches to
// it and before the client reads its base URL. The token callback answers "tok" on every call.
struct LocalImportLoopback {
  FakeService service;
  FakeLocalImport imports{service};
  OrvaleClient client{service.baseURL(), OrvaleClientSurface::macos, [] { return std::optional<std::string>("tok"); }};
};

// Owns one fresh temporary directory for upload sources and removes it, with everything written
// into it, when the object is destroyed.
class LocalImportScratch {
 public:
  LocalImportScratch() {
    // mkdtemp rewrites the trailing six X characters in place, so the pattern must live in a
    // writable buffer; std::string::data() gives one.
    std::string pattern = (std::filesystem::temp_directory_path() / "orvale-local-import-XXXXXX").string();
    // If creation fails, the constructor throws before path_ is set, and no destructor runs, so
    // nothing is removed.
    if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp");
    path_ = pattern;
  }
  ~LocalImportScratch() { std::filesystem::remove_all(path_); }
  // Overwrites any earlier file of the same name. The temporary ofstream is destroyed, and so
  // flushed and closed, at the end of its statement, so the returned path names a complete file.
  std::filesystem::path write(const std::string& name, const std::string& bytes) const {
    std::ofstream(path_ / name, std::ios::binary) << bytes;
    return path_ / name;
  }

 private:
  std::filesystem::path path_;
};

// Four items, three of them attachments. Only A1 (imported_file) and A2 (imported_url) carry
// stored files, so files_total is 2; L1 is linked_file. The "big" value lies beyond the signed
// 64-bit range, and the byte-for-byte check further down shows the stage call passes the body
// through without reading or reformatting it.
const std::string kStageBody =
    R"({"collections":[{"key":"C1","name":"Thesis"}],"items":[)"
    R"({"key":"P1","itemType":"book","title":"A book","big":12345678901234567890},)"
    R"({"key":"A1","itemType":"attachment","linkMode":"imported_file","parentItem":"P1","filename":"a.pdf"},)"
    R"({"key":"A2","itemType":"attachment","linkMode":"imported_url","filename":"page.html"},)"
    R"({"key":"L1","itemType":"attachment","linkMode":"linked_file"}],"files_total":2})";

// Walks the full order of calls: start, stage, poll status, list pending keys, register, upload
// one file, register it again, and finish. It then reads back what the fake recorded.
TEST(LocalImportLoopback, AWholeConversation) {
  LocalImportLoopback l;
  LocalImportScratch scratch;
  // Three scripted status replies for connection conn-1, returned one per poll in this order; an
  // entry's second field is the current action.
  l.imports.scriptStatus("conn-1", {{"queued"}, {"running", "Writing items"}, {"copying_files"}});

  auto started = l.client.startLocalImport("installation-1", "dest-9");
  EXPECT_EQ(started.id, "mig-1");
  EXPECT_EQ(started.status, "queued");
  EXPECT_EQ(started.connectionId, "conn-1");
  l.client.stageLocalImport(started.id, kStageBody);
  auto hosted = l.client.hostedConnection();
  ASSERT_TRUE(hosted);
  EXPECT_EQ(hosted->id, "conn-1");

  std::vector<std::string> seen;
  MigrationOut status;
  // Polls until the third scripted status, copying_files, arrives. The cap of ten polls keeps the
  // loop bounded if that status never comes; with this script it runs exactly three times.
  do {
    status = l.client.migrationStatus(started.connectionId);
    // Statuses without an action give an empty suffix, as in "queued/".
    seen.push_back(status.status + "/" + status.currentAction);
  } while (status.status != "copying_files" && seen.size() < 10);
  EXPECT_EQ(seen, (std::vector<std::string>{"queued/", "running/Writing items", "copying_files/"}));
  EXPECT_EQ(status.itemsTotal, 4);
  EXPECT_EQ(status.filesTotal, 2);

  auto pending = l.client.pendingLocalFiles(started.id);
  ASSERT_EQ(pending, (std::vector<std::string>{"A1", "A2"}));

  const std::string pdf = "%PDF-1.4 the only page", html = "<html>saved page</html>";
  // Fields are positional: key, md5, mtime, filename, size, content type, zip md5 and zip size.
  // Neither file is zipped, so the last two are empty and zero.
  std::vector<LocalFileIn> files = {
      {"A1", base::md5Hex(pdf), 1700000000000, "a.pdf", static_cast<std::int64_t>(pdf.size()), "application/pdf", "",
       0},
      {"A2", base::md5Hex(html), 0, "page.html", static_cast<std::int64_t>(html.size()), "text/html", "", 0}};
  // Nothing has been received yet, so both verdicts ask for an upload with a URL and filesDone is
  // 0.
  auto registered = l.client.registerLocalFiles(started.id, files);
  ASSERT_EQ(registered.files.size(), 2u);
  EXPECT_EQ(registered.filesDone, 0);
  for (const auto& verdict : registered.files) {
    EXPECT_EQ(verdict.status, "upload");
    ASSERT_TRUE(verdict.uploadUrl);
  }
  // Only A1 is uploaded. A2 is never sent, which is why finish later reports it as failed.
  l.client.uploadLocalFile(*registered.files[0].uploadUrl, scratch.write("a.pdf", pdf), "application/pdf");

  // A second registration of the received file finds it held.
  auto again = l.client.registerLocalFiles(started.id, {files[0]});
  EXPECT_EQ(again.files.at(0).status, "exists");
  EXPECT_EQ(again.filesDone, 1);
  // After A1 arrives, only A2 is still pending.
  EXPECT_EQ(l.client.pendingLocalFiles(started.id), (std::vector<std::string>{"A2"}));

  // Finish still ends as "done" with one file done; the missing A2 is listed in failedFiles
  // instead of failing the import.
  auto finished = l.client.finishLocalImport(started.id);
  EXPECT_EQ(finished.status, "done");
  EXPECT_EQ(finished.filesDone, 1);
  EXPECT_EQ(finished.failedFiles, (std::map<std::string, std::string>{{"A2", "not received"}}));

  EXPECT_EQ(l.imports.owner(), "installation-1");
  EXPECT_EQ(l.imports.destination(), "dest-9");
  EXPECT_EQ(l.imports.stagedBodies(), std::vector<std::string>{kStageBody}) << "staged byte for byte";
  EXPECT_EQ(l.imports.stagedAttachmentKeys(), (std::vector<std::string>{"A1", "A2"}));
  // Each registration is recorded in call order: first both files, then the single repeat of A1.
  EXPECT_EQ(l.imports.registrations(), (std::vector<std::vector<LocalFileIn>>{files, {files[0]}}));
  auto received = l.imports.received();
  ASSERT_EQ(received.size(), 1u);
  EXPECT_EQ(received["A1"].md5, base::md5Hex(pdf));
  EXPECT_EQ(received["A1"].contentType, "application/pdf");
  EXPECT_EQ(received["A1"].size, static_cast<std::int64_t>(pdf.size()));
  EXPECT_EQ(l.imports.finishCount(), 1);
  // With one upload made, storage never saw more than one upload at a time.
  EXPECT_EQ(l.imports.storage().maxInFlight(), 1);
}

TEST(LocalImportLoopback, ScriptedVerdictsAndStatuses) {
  LocalImportLoopback l;
  using Verdict = FakeLocalImport::Verdict;
  // A refusal carries its own status code and detail; the reply below shows "too_large" with "Over
  // 2 GB" as its detail.
  l.imports.setVerdict("K1", {Verdict::Kind::refuse, "too_large", "Over 2 GB"});
  // Produces an "upload" verdict with no URL, which the client keeps as an absent uploadUrl and
  // does not reject.
  l.imports.setVerdict("K2", {Verdict::Kind::uploadWithoutURL});
  l.imports.setVerdict("K3", {Verdict::Kind::refuse, "rejected", std::nullopt});
  // With files done unreported, the reply omits the value and the client decodes it as nullopt.
  l.imports.reportFilesDone(std::nullopt);
  // Each status step is status, action and error. The connection id contains a space, so it must
  // travel encoded as one path segment.
  l.imports.scriptStatus("c 1", {{"failed", "", "Zotero data was invalid"}, {"failed"}, {"mystery"}});
  l.imports.setFinalStatus("failed");

  auto reply = l.client.registerLocalFiles(
      "mig-1", {{"K1", "", 0, "", 1, "", "", 0}, {"K2", "", 0, "", 1, "", "", 0}, {"K3", "", 0, "", 1, "", "", 0}});
  EXPECT_EQ(reply, (LocalRegisterReply{{{"K1", "too_large", std::nullopt, "Over 2 GB"},
                                        {"K2", "upload", std::nullopt, std::nullopt},
                                        {"K3", "rejected", std::nullopt, std::nullopt}},
                                       std::nullopt}));
  // Each status call consumes one step: first the error text, then a failed step with no error.
  EXPECT_EQ(l.client.migrationStatus("c 1").error, "Zotero data was invalid");
  EXPECT_EQ(l.client.migrationStatus("c 1").error, "");
  EXPECT_EQ(l.client.migrationStatus("c 1").status, "mystery");
  EXPECT_EQ(l.client.migrationStatus("c 1").status, "mystery") << "the last step repeats";
  EXPECT_EQ(l.client.finishLocalImport("mig-1").status, "failed");

  // From here the pending endpoint answers 404, and the client surfaces the HTTP status on
  // OrvaleAPIError.
  l.imports.setPendingMissing(true);
  try {
    l.client.pendingLocalFiles("mig-1");
    FAIL() << "expected 404";
  } catch (const OrvaleAPIError& e) {
    EXPECT_EQ(e.status(), 404);
  }
}

// The service's fault switches reach every local-import path, and the storage's own.
TEST(LocalImportLoopback, FaultsOnEveryPath) {
  LocalImportLoopback l;
  LocalImportScratch scratch;
  // The last argument limits the fault to one answer, so the retry on the next line reaches the
  // fake.
  l.service.inject("/api/library/local-import/mig-1/stage", FakeService::Fault::withStatus(503, "busy", 1));
  try {
    l.client.stageLocalImport("mig-1", kStageBody);
    FAIL() << "expected 503";
  } catch (const OrvaleAPIError& e) {
    EXPECT_EQ(e.status(), 503);
  }
  EXPECT_NO_THROW(l.client.stageLocalImport("mig-1", kStageBody)) << "the fault answered once";

  // The "4" is sent as the Retry-After value and comes back as retryAfter() == 4.
  l.service.inject("/api/connections/conn-1/migration", FakeService::Fault::rateLimited("4", "", 1));
  try {
    l.client.migrationStatus("conn-1");
    FAIL() << "expected 429";
  } catch (const OrvaleAPIError& e) {
    EXPECT_EQ(e.kind(), OrvaleAPIError::Case::rateLimited);
    EXPECT_EQ(e.retryAfter(), 4);
  }

  // After the dropped connection only some exception is required. The retry returns A1 and A2
  // because the earlier successful stage posted kStageBody.
  l.service.inject("/api/library/local-import/mig-1/files/pending", FakeService::Fault::droppedConnection(1));
  EXPECT_ANY_THROW(l.client.pendingLocalFiles("mig-1"));
  EXPECT_EQ(l.client.pendingLocalFiles("mig-1"), (std::vector<std::string>{"A1", "A2"}));

  auto verdicts = l.client.registerLocalFiles("mig-1", {{"A1", "", 0, "a.pdf", 3, "application/pdf", "", 0}});
  const std::string url = verdicts.files.at(0).uploadUrl.value();
  // This fault belongs to the storage sink, not the service, so it checks that upload errors are
  // mapped the same way: 429 with Retry-After 9.
  l.imports.storage().fail(429, "9");
  try {
    l.client.uploadLocalFile(url, scratch.write("a.pdf", "abc"), "application/pdf");
    FAIL() << "expected 429";
  } catch (const OrvaleAPIError& e) {
    EXPECT_EQ(e.kind(), OrvaleAPIError::Case::rateLimited);
    EXPECT_EQ(e.retryAfter(), 9);
  }
  // A URL whose signature does not match its path is refused by storage.
  try {
    // Keeps the signed path, replaces the whole query with a forged signature, and uploads from a
    // different file.
    l.client.uploadLocalFile(url.substr(0, url.find('?')) + "?signature=forged", scratch.write("b", "abc"), "x/y");
    FAIL() << "expected 403";
  } catch (const OrvaleAPIError& e) {
    EXPECT_EQ(e.status(), 403);
  }
  // Neither the rate-limited nor the forged upload left a received file; only the genuine retry on
  // the next line does.
  EXPECT_TRUE(l.imports.received().empty());
  EXPECT_NO_THROW(l.client.uploadLocalFile(url, scratch.write("a.pdf", "abc"), "application/pdf"));
  EXPECT_EQ(l.imports.received().size(), 1u);
}

TEST(LocalImportLoopback, WithoutATokenTheServiceRefuses) {
  FakeService service;
  FakeLocalImport imports{service};
  // An empty token, unlike a missing one, does not stop the client from sending. The refusal comes
  // from the fake service and surfaces as unauthorized.
  OrvaleClient client{service.baseURL(), OrvaleClientSurface::macos, [] { return std::optional<std::string>(""); }};
  try {
    client.connections();
    FAIL() << "expected 401";
  } catch (const OrvaleAPIError& e) {
    EXPECT_EQ(e.kind(), OrvaleAPIError::Case::unauthorized);
  }
}

}  // namespace
}  // namespace orvale::api
