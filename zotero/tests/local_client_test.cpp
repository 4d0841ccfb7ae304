// The local Zotero client through libcurl against the fake Zotero server.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <stdlib.h>

#include <fstream>
#include <future>
#include <nlohmann/json.hpp>
#include <thread>

#include "orvale/api/errors.hpp"
#include "orvale/api/json_coding.hpp"
#include "orvale/testing/fake_zotero.hpp"
#include "orvale/zotero/errors.hpp"
#include "orvale/zotero/local_client.hpp"

namespace orvale::zotero {
namespace {

using testkit::FakeService;
using testkit::FakeZotero;

// The probe's time-out in tests that assert an answer: the fake Zotero is starved beside the
// test on a loaded machine and may answer long after the product's 5 seconds. As long as the
// other modules' tests wait before they call a wait a hang, and short of ctest's limit, so that a
// hang still fails with the row that hung.
constexpr double kPatientProbe = 150;

// Returns a client whose probe waits kPatientProbe seconds instead of the product default.
LocalZoteroClient patientClient(const std::string& baseURL) {
  LocalZoteroClient client(baseURL);
  client.setProbeTimeout(kPatientProbe);
  return client;
}

// Members are built in declaration order: zotero needs service to exist, and client needs zotero's
// base URL, so reordering them would use unbuilt members.
struct ZoteroServerHarness {
  FakeService service;
  FakeZotero zotero{service};
  LocalZoteroClient client = patientClient(zotero.baseURL());

  // Only the requests for the item listing, leaving collections and probes aside.
  std::vector<FakeService::Request> itemRequests() const { return service.requestsTo("/api/users/0/items"); }
};

class ZoteroClientScratch {
 public:
  ZoteroClientScratch() {
    std::string pattern = (std::filesystem::temp_directory_path() / "orvale-zotero-client-XXXXXX").string();
    if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp");
    path_ = pattern;
  }
  ~ZoteroClientScratch() { std::filesystem::remove_all(path_); }
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

std::string readWhole(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  // Reads the file as binary in one piece, returning "" if it won't open.
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Returns the thrown ZoteroLocalError so the caller can inspect it, and lets other exception types
// propagate. When nothing is thrown, it records a failure and returns a placeholder transport
// error so the caller's checks still run.
ZoteroLocalError zoteroFailure(const std::function<void()>& call) {
  try {
    call();
  } catch (const ZoteroLocalError& e) {
    return e;
  }
  ADD_FAILURE() << "expected a ZoteroLocalError";
  return ZoteroLocalError::transport("none");
}

// Expected mapping: only a 403 means the API is disabled. Any other answer, 404 and 500 included,
// means it is ready. Each probe is one request for a single collection.
TEST(LocalZoteroProbe, AvailabilityTable) {
  struct ProbeCase {
    std::string name;
    std::optional<FakeService::Fault> fault;
    LocalAPIAvailability expected;
    // Answered only after the product's time-out, as a fake starved on a loaded machine may.
    bool late = false;
  };
  const std::vector<ProbeCase> cases = {
      {"200", std::nullopt, LocalAPIAvailability::ready},
      {"403", FakeService::Fault::withStatus(403), LocalAPIAvailability::disabled},
      {"404", FakeService::Fault::withStatus(404), LocalAPIAvailability::ready},
      {"500", FakeService::Fault::withStatus(500), LocalAPIAvailability::ready},
      {"late 403", std::nullopt, LocalAPIAvailability::disabled, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ZoteroServerHarness h;
    if (c.fault) h.service.inject("/api/users/0/collections", *c.fault);
    if (c.late)
      h.service.on("GET", "/api/users/0/collections", [](const FakeService::Request&) {
        // Sleeps one second past the product's time-out; the patient client still waits for this
        // answer.
        std::this_thread::sleep_for(std::chrono::duration<double>(LocalZoteroClient::kProbeTimeout + 1));
        return FakeService::Response{.status = 403};
      });
    EXPECT_EQ(h.client.availability(), c.expected);
    auto sent = h.service.requestsTo("/api/users/0/collections");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].target, "/api/users/0/collections?limit=1");
  }
}

// The head arrives, then the body stalls for longer than the test: only the probe's own time-out of
// 5 seconds ends it.
TEST(LocalZoteroProbe, AStalledReplyIsNotAnswering) {
  ZoteroServerHarness h;
  // Puts back the product's time-out, so only that limit can end the stalled body.
  h.client.setProbeTimeout(LocalZoteroClient::kProbeTimeout);
  h.service.inject("/api/users/0/collections", FakeService::Fault::stalledBody(std::chrono::minutes(10)));
  auto probe = std::async(std::launch::async, [&] { return h.client.availability(); });
  // Far past the probe's time-out, and short of the 60-second default that a lost one would leave.
  ASSERT_EQ(probe.wait_for(std::chrono::seconds(40)), std::future_status::ready) << "the probe outlived its time-out";
  EXPECT_EQ(probe.get(), LocalAPIAvailability::notAnswering);
  // Confirms the service really took the request, so notAnswering came from the stall and not from
  // a failed connection.
  EXPECT_TRUE(h.service.waitForStalledBodies(1, std::chrono::minutes(2))) << "the service never took the probe";
}

TEST(LocalZoteroProbe, NothingListeningIsNotRunning) {
  std::string base;
  {
    // The service is destroyed at the end of this block, leaving its address with nothing
    // listening.
    FakeService gone;
    base = gone.baseURL() + "/api/users/0";
  }
  EXPECT_EQ(LocalZoteroClient(base).availability(), LocalAPIAvailability::notRunning);
}

// A full page of 100 does not show the listing has ended, so a second request at start=100 is
// expected. Every request carries API version 3 and neither Authorization nor Content-Type.
TEST(LocalZoteroRead, ExactlyOneHundredItemsTakeTwoRequestsLimitFirst) {
  ZoteroServerHarness h;
  h.zotero.addGeneratedItems(100);
  h.zotero.addCollection(R"({"key":"C1","name":"Thesis"})");
  auto snapshot = h.client.readLibrary();
  EXPECT_EQ(snapshot.itemCount, 100);
  EXPECT_EQ(snapshot.collectionCount, 1);
  auto sent = h.itemRequests();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0].target, "/api/users/0/items?limit=100&start=0");
  EXPECT_EQ(sent[1].target, "/api/users/0/items?limit=100&start=100");
  for (const auto& request : h.service.requests()) {
    EXPECT_EQ(request.headers.get("Zotero-API-Version"), "3");
    EXPECT_FALSE(request.headers.contains("Authorization"));
    EXPECT_FALSE(request.headers.contains("Content-Type"));
  }
}

TEST(LocalZoteroRead, AServerThatIgnoresStartIsADecodingFailure) {
  ZoteroServerHarness h;
  h.zotero.addGeneratedItems(150);
  h.zotero.ignoreStart(true);
  // The second page repeats the first, and after two requests the read is expected to fail as a
  // decoding error.
  auto error = zoteroFailure([&] { h.client.readLibrary(); });
  EXPECT_EQ(error.kind(), ZoteroLocalError::Case::decoding);
  EXPECT_STREQ(error.what(), "Orvale couldn't read Zotero's answer for items.");
  EXPECT_EQ(h.itemRequests().size(), 2u);
}

TEST(LocalZoteroRead, EntriesWithoutDataAreDroppedButCountForPaging) {
  ZoteroServerHarness h;
  h.zotero.addRawItemEntry(R"({"key":"NODATA22","version":3})");
  // The data member is an array, not an object, so this entry is dropped too.
  h.zotero.addRawItemEntry(R"({"key":"BADDATA2","data":[1]})");
  h.zotero.addGeneratedItems(98);
  auto snapshot = h.client.readLibrary();
  // Expects 2 dropped entries plus 98 items to fill a page of 100, so a second request still
  // follows while only 98 items are counted.
  EXPECT_EQ(snapshot.itemCount, 98);
  EXPECT_EQ(h.itemRequests().size(), 2u);
  EXPECT_EQ(nlohmann::json::parse(snapshot.stageBody)["items"].size(), 98u);
}

TEST(LocalZoteroRead, ListingsOfTheWrongShape) {
  for (const std::string body : {R"({"items":[]})", R"([1,2])", R"("text")"}) {
    ZoteroServerHarness h;
    h.zotero.replaceItemsBody(body);
    auto error = zoteroFailure([&] { h.client.readLibrary(); });
    EXPECT_EQ(error.kind(), ZoteroLocalError::Case::decoding) << body;
    EXPECT_EQ(error.detail(), "items");
  }
  ZoteroServerHarness h;
  h.zotero.replaceItemsBody("not json");
  // A body that is not JSON surfaces as api::DecodingError rather than as a ZoteroLocalError.
  EXPECT_THROW(h.client.readLibrary(), api::DecodingError);
  ZoteroServerHarness refused;
  refused.service.inject("/api/users/0/collections", FakeService::Fault::withStatus(500));
  auto error = zoteroFailure([&] { refused.client.readLibrary(); });
  EXPECT_EQ(error.status(), 500);
  EXPECT_STREQ(error.what(), "Zotero answered 500 when Orvale asked for the library.");
  // Collections are expected first: their 500 ends the read before any item request.
  EXPECT_TRUE(refused.itemRequests().empty());
}

// Expected total: the header's value when it parses as a non-negative number, otherwise the count,
// and never below the count. With 120, the reports are (100,120) and then (150,150). With +400,
// both reports carry 400. A value past the int64 range is clamped to its maximum.
TEST(LocalZoteroRead, ProgressFollowsTotalResults) {
  const std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
  struct ProgressCase {
    std::optional<std::string> header;
    std::vector<std::pair<std::int64_t, std::int64_t>> reports;
  };
  const std::vector<ProgressCase> cases = {
      {std::nullopt, {{100, 100}, {150, 150}}},
      {"120", {{100, 120}, {150, 150}}},
      {"5", {{100, 100}, {150, 150}}},
      {"+400", {{100, 400}, {150, 400}}},
      {"99999999999999999999999", {{100, kMax}, {150, kMax}}},
      {"12abc", {{100, 100}, {150, 150}}},
      {"", {{100, 100}, {150, 150}}},
      {"-3", {{100, 100}, {150, 150}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.header.value_or("(none)"));
    ZoteroServerHarness h;
    h.zotero.addGeneratedItems(150);
    h.zotero.setTotalResults(c.header);
    std::vector<std::pair<std::int64_t, std::int64_t>> reports;
    h.client.readLibrary([&](std::int64_t n, std::int64_t total) { reports.emplace_back(n, total); });
    EXPECT_EQ(reports, c.reports);
  }
}

// What the server sent in each "data" object comes back equal as a JSON value.
TEST(LocalZoteroRead, TheStageBodyPassesDataThroughUnchanged) {
  ZoteroServerHarness h;
  const std::vector<std::string> items = {
      R"({"key":"P2345678","itemType":"book","title":"Caf\u00e9","extra":{"nested":[[1,2],{"x":null}]},)"
      R"("big":9007199254740993,"huge":18446744073709551615,"neg":-9223372036854775808,"float":0.1,"exp":1.5e300})",
      R"({"key":"A2345678","itemType":"attachment","linkMode":"imported_file","parentItem":"P2345678",)"
      R"("filename":"a.pdf","md5":"ABCDEF","mtime":3.0,"unknown":"\ud83d\ude00"})",
      R"({"key":"L2345678","itemType":"attachment","linkMode":"linked_file"})",
  };
  for (const auto& item : items) h.zotero.addItem(item);
  h.zotero.addCollection(R"({"key":"C2345678","name":"Thesis","parentCollection":false,"relations":{}})");
  auto snapshot = h.client.readLibrary();
  auto body = nlohmann::json::parse(snapshot.stageBody);
  // The stage body is expected to hold exactly three members: items, collections and files_total.
  ASSERT_EQ(body.size(), 3u);
  ASSERT_EQ(body["items"].size(), items.size());
  for (std::size_t i = 0; i < items.size(); ++i) EXPECT_EQ(body["items"][i], nlohmann::json::parse(items[i])) << i;
  EXPECT_EQ(body["collections"][0],
            nlohmann::json::parse(R"({"key":"C2345678","name":"Thesis","parentCollection":false,"relations":{}})"));
  // Only the imported_file attachment counts; the linked_file one does not.
  EXPECT_EQ(body["files_total"], 1);
  EXPECT_EQ(snapshot.storedAttachments,
            (std::vector<StoredAttachment>{{"A2345678", "a.pdf", "application/octet-stream", "abcdef", 3, "Café"}}));
  EXPECT_EQ(snapshot.stageBody.find('\n'), std::string::npos) << "compact";
}

TEST(LocalZoteroDownload, ReplacesAnExistingFileAndLeavesNothingOn404) {
  ZoteroServerHarness h;
  ZoteroClientScratch scratch;
  h.zotero.setFile("A2345678", "new bytes");
  // The old content is longer than the new, so a leftover tail would show the file was not
  // truncated.
  std::ofstream(scratch.path() / "A2345678") << "old and longer bytes";
  auto file = h.client.downloadFile("A2345678", scratch.path());
  EXPECT_EQ(file, scratch.path() / "A2345678");
  EXPECT_EQ(readWhole(file), "new bytes");

  auto error = zoteroFailure([&] { h.client.downloadFile("B2345678", scratch.path()); });
  EXPECT_EQ(error.status(), 404);
  std::vector<std::string> left;
  for (const auto& entry : std::filesystem::directory_iterator(scratch.path())) left.push_back(entry.path().filename());
  EXPECT_EQ(left, std::vector<std::string>{"A2345678"});

  const auto before = h.service.requests().size();
  // Path escapes, lowercase, empty and trailing-slash keys must all be refused before any request
  // is sent.
  for (const std::string key : {"../../x", "a2345678", "", "A234567/"})
    EXPECT_EQ(zoteroFailure([&] { h.client.downloadFile(key, scratch.path()); }).kind(),
              ZoteroLocalError::Case::transport)
        << key;
  EXPECT_EQ(h.service.requests().size(), before) << "nothing sent for a bad key";
  // The last request sent is still the 404 one, which must carry the API version header.
  const auto sent = h.service.requests().back();
  EXPECT_EQ(sent.headers.get("Zotero-API-Version"), "3");
}

TEST(ZoteroLocalErrors, Sentences) {
  // Expected sentences add a closing period after the detail; http(0) still uses the library
  // phrasing.
  EXPECT_STREQ(ZoteroLocalError::transport("zip failed: x").what(),
               "Orvale couldn't reach Zotero on this computer: zip failed: x.");
  EXPECT_STREQ(ZoteroLocalError::missingFile("a.pdf").what(),
               "a.pdf is listed in Zotero, but its file is not on this computer.");
  EXPECT_STREQ(ZoteroLocalError::emptyFile("a.pdf").what(),
               "a.pdf is empty on disk \u2014 Zotero may not have finished downloading it.");
  EXPECT_STREQ(ZoteroLocalError::http(0).what(), "Zotero answered 0 when Orvale asked for the library.");
  EXPECT_STREQ(
      ZoteroLocalError::fileSystem("Write error: No space left on device").what(),
      "Orvale couldn't prepare this attachment's files on this computer: Write error: No space left on device.");
}

// Names come from Zotero's database and may hold a NUL; what() is a C string.
TEST(ZoteroLocalErrors, ANulInANameDoesNotEndTheSentence) {
  // The length is given explicitly, since a C string would stop at the NUL.
  const std::string name("a\0b.pdf", 7);
  struct NulCase {
    ZoteroLocalError error;
    std::string expected;
  };
  const std::vector<NulCase> cases = {
      {ZoteroLocalError::missingFile(name), "a\uFFFDb.pdf is listed in Zotero, but its file is not on this computer."},
      {ZoteroLocalError::emptyFile(name),
       "a\uFFFDb.pdf is empty on disk \u2014 Zotero may not have finished downloading it."},
      {ZoteroLocalError::transport(name), "Orvale couldn't reach Zotero on this computer: a\uFFFDb.pdf."},
  };
  for (const auto& c : cases) {
    // The NUL is expected as U+FFFD in what(), while detail() keeps the raw name.
    EXPECT_EQ(std::string(c.error.what()), c.expected);
    EXPECT_EQ(c.error.detail(), name) << "the detail keeps the name as it is";
  }
}

}  // namespace
}  // namespace orvale::zotero
