// The capture and upload endpoints through libcurl against the loopback fake service and its
// storage host.

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <future>
#include <random>
#include <thread>

#include "orvale/api/client.hpp"
#include "orvale/base/sha256.hpp"
#include "orvale/testing/fake_captures.hpp"
#include "stream_probe.hpp"

namespace orvale::api {
namespace {

using base::sha256Hex;
using testkit::FakeCaptures;
using testkit::FakeService;

// Deterministic for a given seed. Each 32-bit draw is cut down to one char, so different seeds
// give different photographs and digests.
std::string randomBytes(std::size_t size, unsigned seed) {
  std::mt19937 generator(seed);
  std::string out(size, '\0');
  for (auto& c : out) c = static_cast<char>(generator());
  return out;
}

// mkdtemp rewrites the XXXXXX in place, which is why it gets pattern.data() and the path is copied
// only afterwards. Throwing from the constructor means no destructor runs for a directory that was
// never made.
class TempDir {
 public:
  TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "orvale-upload-XXXXXX").string();
    if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp");
    path_ = pattern;
  }
  // Removes the directory together with every file that write() put in it.
  ~TempDir() { std::filesystem::remove_all(path_); }
  std::filesystem::path write(const std::string& name, const std::string& bytes) const {
    auto file = path_ / name;
    // The temporary stream is flushed and closed at the end of this statement, so the file is
    // complete before its path is returned.
    std::ofstream(file, std::ios::binary) << bytes;
    return file;
  }
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// Member order matters: the service is built first because captures and client take it, and it is
// destroyed last. The token provider always returns "tok".
struct CaptureLoopback {
  FakeService service;
  FakeCaptures captures{service};
  OrvaleClient client{service.baseURL(), OrvaleClientSurface::macos, [] { return std::optional<std::string>("tok"); }};
};

// value() throws when the URL does not parse, so a bad upload URL fails the test instead of
// yielding an empty path.
std::string pathOf(const std::string& url) { return parseURL(url).value().path; }

// Runs the jobs with at most `width` of them at once, as the upload pipeline does.
void runInFlight(std::vector<std::function<void()>> jobs, std::size_t width) {
  // Every worker claims the next index from this shared counter, so each job runs exactly once.
  // With 8 jobs and width 3, the workers keep pulling until the index reaches 8.
  std::atomic<std::size_t> next{0};
  std::vector<std::future<void>> workers;
  for (std::size_t w = 0; w < width; ++w)
    workers.push_back(std::async(std::launch::async, [&] {
      for (std::size_t i; (i = next++) < jobs.size();) jobs[i]();
    }));
  // get() waits for each worker and rethrows any exception a job threw. It also keeps `jobs` and
  // `next`, which the workers capture by reference, alive until every worker is done.
  for (auto& worker : workers) worker.get();
}

// Size and digest are taken from the bytes; the filename and local identifier come from the
// position. Label, capture time and exif are left empty.
CaptureFileIn photo(const std::string& bytes, int position) {
  return CaptureFileIn{sha256Hex(bytes),
                       static_cast<std::int64_t>(bytes.size()),
                       "p" + std::to_string(position) + ".jpg",
                       "image/jpeg",
                       4000,
                       3000,
                       0,
                       position,
                       "",
                       "",
                       {},
                       "local-" + std::to_string(position),
                       ""};
}

TEST(CaptureLoopback, BatchOfEightRegisteredUploadedThreeAtATimeAndListed) {
  CaptureLoopback l;
  std::vector<std::string> photos;
  std::vector<CaptureFileIn> files;
  for (int i = 0; i < 8; ++i) {
    // Sizes run from 200000 to 207000 bytes, and each seed differs, so every photograph has its
    // own digest.
    photos.push_back(randomBytes(200'000 + i * 1000, i));
    files.push_back(photo(photos.back(), i));
  }
  auto verdicts = l.client.registerBatch("BnF", "lat. 1", std::nullopt, "conn", files);
  ASSERT_EQ(verdicts.size(), 8u);

  // The service holds storage uploads, so the in-flight peak checked below can reach the full
  // width of three.
  l.captures.holdFirstStorageUploads(3);
  std::vector<std::function<void()>> uploads;
  for (const auto& verdict : verdicts) {
    ASSERT_EQ(verdict.status, "upload");
    ASSERT_TRUE(verdict.uploadUrl);
    // Verdicts are matched to photographs by digest, not by index, so the bytes are looked up by
    // their sha256.
    auto bytes = std::find_if(photos.begin(), photos.end(), [&](auto& p) { return sha256Hex(p) == verdict.sha256; });
    uploads.push_back(
        [&, url = *verdict.uploadUrl, bytes = *bytes] { l.client.uploadCapture(url, bytes, "image/jpeg"); });
  }
  runInFlight(std::move(uploads), 3);
  EXPECT_EQ(l.captures.maxStorageUploadsInFlight(), 3);

  for (const auto& verdict : verdicts) {
    auto stored = l.captures.stored(pathOf(*verdict.uploadUrl));
    ASSERT_TRUE(stored);
    EXPECT_EQ(sha256Hex(stored->bytes), verdict.sha256);
    EXPECT_EQ(stored->contentType, "image/jpeg");
  }
  for (const auto& request : l.service.requests())
    if (request.path.starts_with("/storage/")) {
      EXPECT_FALSE(request.headers.contains("X-Orvale-Client"));
    }

  auto rows = l.client.listCaptures("BnF", "lat. 1", "");
  ASSERT_EQ(rows.size(), 8u);
  std::vector<std::string> ids;
  for (const auto& row : rows) {
    EXPECT_EQ(row.status, "ready");
    ids.push_back(row.id);
  }
  auto states = l.client.statuses(ids, "conn");
  EXPECT_EQ(states.size(), 8u);
  EXPECT_EQ(states.at(ids[0]), (CaptureStatus{"ready", ""}));

  // The same photographs again, plus one the service refuses: nothing is wanted twice.
  std::string refusedBytes = randomBytes(1000, 99);
  // The service refuses this digest. Registering the first eight again gives duplicates that point
  // back at "lat. 1", and the ninth comes back "refused" with its detail.
  l.captures.refuse(sha256Hex(refusedBytes), "not a photograph");
  files.push_back(photo(refusedBytes, 8));
  auto again = l.client.registerBatch("BnF", "lat. 1", std::nullopt, "conn", files);
  ASSERT_EQ(again.size(), 9u);
  for (std::size_t i = 0; i < 8; ++i) {
    EXPECT_EQ(again[i].status, "duplicate");
    EXPECT_FALSE(again[i].uploadUrl);
    ASSERT_TRUE(again[i].existingTarget);
    EXPECT_EQ(again[i].existingTarget->shelfmark, "lat. 1");
  }
  EXPECT_EQ(again[8].status, "refused");
  EXPECT_EQ(again[8].detail, "not a photograph");
}

TEST(CaptureLoopback, AHeldCaptureIsADuplicateListedReadyWithoutALocalIdentifier) {
  CaptureLoopback l;
  const std::string held = randomBytes(5000, 7), fresh = randomBytes(5000, 8);
  // A capture already held under another target. Registering its bytes under "Abbey" gives a
  // duplicate that names the Cathedral target and the same capture id.
  const std::string id = l.captures.holdCapture(sha256Hex(held), "Cathedral", "MS 7", "ITEM7");
  auto verdicts = l.client.registerBatch("Abbey", "MS 1", std::nullopt, "conn", {photo(held, 0), photo(fresh, 1)});
  ASSERT_EQ(verdicts.size(), 2u);
  EXPECT_EQ(verdicts[0].status, "duplicate");
  EXPECT_EQ(verdicts[0].captureId, id);
  ASSERT_TRUE(verdicts[0].existingTarget);
  EXPECT_EQ(verdicts[0].existingTarget->repository, "Cathedral");
  EXPECT_EQ(verdicts[0].existingTarget->shelfmark, "MS 7");
  EXPECT_EQ(verdicts[0].existingTarget->itemKey, "ITEM7");
  EXPECT_EQ(verdicts[1].status, "upload");

  auto rows = l.client.listCaptures("Cathedral", "MS 7", "");
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].id, id);
  EXPECT_EQ(rows[0].sha256, sha256Hex(held));
  EXPECT_EQ(rows[0].status, "ready");
  EXPECT_EQ(rows[0].photosLocalIdentifier, "");
  EXPECT_EQ(l.client.statuses({id}, "conn").at(id), (CaptureStatus{"ready", ""}));
  // Nothing was uploaded, not even the fresh photograph whose verdict was "upload", so storage
  // stays empty.
  EXPECT_TRUE(l.captures.storedObjects().empty());
}

TEST(UploadLoopback, ThreeLocalFilesInFlightArriveIntact) {
  CaptureLoopback l;
  TempDir dir;
  std::vector<std::filesystem::path> paths;
  std::vector<std::string> digests;
  std::vector<IngestRequestFile> files;
  for (int i = 0; i < 3; ++i) {
    // Files of about three megabytes, each a different size, are written to disk so that
    // uploadLocalFile reads them from a path.
    std::string bytes = randomBytes(3'000'000 + i * 77'777, 10 + i);
    paths.push_back(dir.write("v" + std::to_string(i) + ".mp4", bytes));
    digests.push_back(sha256Hex(bytes));
    files.push_back({paths.back().filename(), digests.back(), static_cast<std::int64_t>(bytes.size()), "video/mp4"});
  }
  auto ingest = l.client.ingestRequest(files, std::nullopt, "conn");
  ASSERT_EQ(ingest.files.size(), 3u);

  l.captures.holdFirstStorageUploads(3);
  std::vector<std::function<void()>> uploads;
  for (std::size_t i = 0; i < 3; ++i) {
    ASSERT_TRUE(ingest.files[i].uploadUrl);
    // i is captured by value, so each job uploads its own file and URL.
    uploads.push_back([&, i] { l.client.uploadLocalFile(*ingest.files[i].uploadUrl, paths[i], "video/mp4"); });
  }
  runInFlight(std::move(uploads), 3);
  EXPECT_EQ(l.captures.maxStorageUploadsInFlight(), 3);

  for (std::size_t i = 0; i < 3; ++i) {
    std::string path = pathOf(*ingest.files[i].uploadUrl);
    auto stored = l.captures.stored(path);
    ASSERT_TRUE(stored);
    EXPECT_EQ(sha256Hex(stored->bytes), digests[i]);
    EXPECT_EQ(stored->contentType, "video/mp4");
    auto request = l.service.requestsTo(path).at(0);
    EXPECT_EQ(request.method, "PUT");
    // The PUT states the exact stored length and carries no API credential, client header or
    // project header.
    EXPECT_EQ(request.headers.get("Content-Length"), std::to_string(stored->bytes.size()));
    EXPECT_FALSE(request.headers.contains("Authorization"));
    EXPECT_FALSE(request.headers.contains("X-Orvale-Client"));
    EXPECT_FALSE(request.headers.contains("X-Orvale-Project"));
  }

  // Asking again about the first file after its upload reports a duplicate that is already
  // ingested.
  auto again = l.client.ingestRequest({files[0]});
  EXPECT_EQ(again.files.at(0).status, "duplicate");
  EXPECT_EQ(again.files.at(0).alreadyIngested, true);
}

TEST(UploadLoopback, TicketUploadThenDuplicate) {
  CaptureLoopback l;
  TempDir dir;
  std::string bytes = randomBytes(100'000, 5);
  auto file = dir.write("scan.pdf", bytes);
  // The first request for these bytes gets a fresh ticket; once the file is stored, the same
  // request reports a duplicate.
  auto ticket = l.client.requestPDFUpload("K1", "scan.pdf", sha256Hex(bytes), 100'000, "conn");
  EXPECT_FALSE(ticket.duplicate);
  l.client.uploadLocalFile(ticket.uploadUrl, file, "application/pdf");
  EXPECT_EQ(l.captures.stored(pathOf(ticket.uploadUrl))->bytes, bytes);
  EXPECT_EQ(l.client.requestPDFUpload("K1", "scan.pdf", sha256Hex(bytes), 100'000).duplicate, true);
}

TEST(UploadLoopback, StorageRateLimitAndRefusals) {
  CaptureLoopback l;
  TempDir dir;
  auto file = dir.write("v.mp4", "video bytes");
  auto ticket = l.client.requestFileUpload("K1", "v.mp4", "video/mp4", sha256Hex("video bytes"), 11);

  struct Case {
    int status;
    std::optional<std::string> retryAfter;
    OrvaleAPIError::Case kind;
    double delay;
  };
  // A 429 with Retry-After 7 is rate-limited with a 7-second delay, and a 429 without the header
  // falls back to 30. A 401 is a plain http error with no delay, and every case keeps the body's
  // detail.
  for (const auto& c : std::vector<Case>{{429, "7", OrvaleAPIError::Case::rateLimited, 7},
                                         {429, std::nullopt, OrvaleAPIError::Case::rateLimited, 30},
                                         {401, std::nullopt, OrvaleAPIError::Case::http, 0}}) {
    SCOPED_TRACE(c.status);
    l.captures.failStorage(c.status, c.retryAfter, 1, "try later");
    try {
      l.client.uploadLocalFile(ticket.uploadUrl, file, "video/mp4");
      ADD_FAILURE() << "no error";
    } catch (const OrvaleAPIError& e) {
      EXPECT_EQ(e.kind(), c.kind);
      EXPECT_EQ(e.retryAfter(), c.delay);
      EXPECT_EQ(e.detail(), "try later");
    }
  }
  // None of the failed attempts stored an object.
  EXPECT_TRUE(l.captures.storedObjects().empty());

  // The photograph upload reports the same 429 as a plain refusal.
  l.captures.failStorage(429, "7");
  try {
    l.client.uploadCapture(ticket.uploadUrl, "bytes", "image/jpeg");
    ADD_FAILURE() << "no error";
  } catch (const OrvaleAPIError& e) {
    EXPECT_EQ(e.kind(), OrvaleAPIError::Case::http);
    EXPECT_EQ(e.status(), 429);
  }

  // A URL whose signature was tampered with is the storage host's to refuse.
  std::string forged = ticket.uploadUrl;
  // Overwrites the four characters right after the ten-character "signature=".
  forged.replace(forged.find("signature=") + 10, 4, "0000");
  try {
    l.client.uploadLocalFile(forged, file, "video/mp4");
    ADD_FAILURE() << "no error";
  } catch (const OrvaleAPIError& e) {
    EXPECT_EQ(e.status(), 403);
  }
  l.client.uploadLocalFile(ticket.uploadUrl, file, "video/mp4");
  // The genuine URL still works after the forged one and the earlier failures, leaving exactly one
  // object.
  EXPECT_EQ(l.captures.storedObjects().size(), 1u);
}

TEST(CaptureLoopback, AStopRequestEndsAPhotographUploadTheStorageHostHolds) {
  CaptureLoopback l;
  auto verdicts = l.client.registerBatch("Bodleian", "MS 1", std::nullopt, "conn", {photo("held", 0)});
  ASSERT_TRUE(verdicts.at(0).uploadUrl);
  // Nothing lets the upload go: only the stop can end it.
  l.captures.holdStorageUploads();
  std::stop_source stop;
  auto upload = std::async(std::launch::async, [&] {
    l.client.uploadCapture(*verdicts[0].uploadUrl, "held", "image/jpeg", stop.get_token());
  });
  // Waiting until the request is held makes sure the stop ends a transfer already in progress, not
  // one that never started.
  ASSERT_TRUE(l.captures.waitUntilStorageUploadsHeld(1)) << "the upload never reached the storage host";
  stop.request_stop();
  // kHangGuard bounds the wait, so an upload the stop fails to end makes the test fail instead of
  // hanging.
  ASSERT_EQ(upload.wait_for(kHangGuard), std::future_status::ready) << "the stop did not end it";
  try {
    upload.get();
    ADD_FAILURE() << "the upload was not stopped";
  } catch (const NetworkError& e) {
    EXPECT_EQ(e.code(), NetworkErrorCode::cancelled);
  }
  EXPECT_TRUE(l.captures.storedObjects().empty()) << "the storage host answered before the stop";
  // Releases the held request before the fixture is torn down.
  l.captures.endStorageHold();
}

TEST(UploadLoopback, FileAndFtpURLsAreNeverFollowed) {
  CaptureLoopback l;
  TempDir dir;
  auto source = dir.write("v.mp4", "secret video");
  auto target = dir.path() / "written-by-upload";
  int port = l.service.port();
  for (const std::string& url :
       std::vector<std::string>{"file://" + target.string(), "ftp://127.0.0.1:" + std::to_string(port) + "/x",
                                "http://example.invalid:" + std::to_string(port) + "/storage/x"}) {
    SCOPED_TRACE(url);
    try {
      l.client.uploadLocalFile(url, source, "video/mp4");
      ADD_FAILURE() << "accepted";
    } catch (const OrvaleAPIError& e) {
      EXPECT_EQ(e.detail(), "bad upload URL");
    }
    EXPECT_THROW(l.client.uploadCapture(url, "secret photo", "image/jpeg"), OrvaleAPIError);
  }
  // Refusal happens before any transfer: no file is written and the service sees no request at
  // all.
  EXPECT_FALSE(std::filesystem::exists(target));
  EXPECT_TRUE(l.service.requests().empty());
}

TEST(UploadLoopback, BothUploadsFollowSignedURLsOnToHttpsOnly) {
  CaptureLoopback l;
  TempDir dir;
  auto file = dir.write("v.mp4", "bytes");
  // A storage host that sends the upload and its credential on to plain http.
  const std::string onward = l.service.baseURL() + "/plain/landing?signature=abc";
  // The storage host answers with a 307 that moves the upload, signature included, on to plain
  // http.
  l.service.on("PUT", "/moved/x", [&](const FakeService::Request&) {
    return FakeService::Response{307, "", "text/plain", {{"Location", onward}}};
  });
  l.service.on("PUT", "/plain/landing", [](const FakeService::Request&) { return FakeService::Response{200, ""}; });
  const std::string signedURL = l.service.baseURL() + "/moved/x?signature=abc";
  const std::vector<std::pair<const char*, std::function<void()>>> uploads = {
      {"uploadCapture", [&] { l.client.uploadCapture(signedURL, "photo", "image/jpeg"); }},
      {"uploadLocalFile", [&] { l.client.uploadLocalFile(signedURL, file, "video/mp4"); }},
  };
  for (const auto& [name, upload] : uploads) {
    SCOPED_TRACE(name);
    try {
      upload();
      ADD_FAILURE() << "followed";
    } catch (const NetworkError& e) {
      // Both uploads refuse the onward hop as an unsupported URL, and the detail leaves out the
      // signed query.
      EXPECT_EQ(e.code(), NetworkErrorCode::unsupportedURL);
      EXPECT_EQ(e.technicalDetail().find("signature=abc"), std::string::npos) << e.technicalDetail();
    }
  }
  // Each upload reached the first hop once, and neither followed the redirect to the landing.
  EXPECT_EQ(l.service.requestsTo("/moved/x").size(), 2u);
  EXPECT_TRUE(l.service.requestsTo("/plain/landing").empty());
}

TEST(UploadLoopback, UploaderFailuresAreNetworkErrors) {
  CaptureLoopback l;
  TempDir dir;
  auto file = dir.write("v.mp4", "bytes");
  auto ticket = l.client.requestFileUpload("K1", "v.mp4", "video/mp4", sha256Hex("bytes"), 5);

  // Returns unknown when no NetworkError is thrown, so an upload that wrongly succeeds shows up as
  // a mismatched code.
  auto codeOf = [&](const std::string& url, const std::filesystem::path& path, std::stop_token stop = {}) {
    try {
      l.client.uploadLocalFile(url, path, "video/mp4", stop);
    } catch (const NetworkError& e) {
      return e.code();
    }
    return NetworkErrorCode::unknown;
  };
  EXPECT_EQ(codeOf(ticket.uploadUrl, dir.path() / "missing.mp4"), NetworkErrorCode::fileDoesNotExist);
  // Passing the directory itself as the file gives the permission code, not the missing-file code.
  EXPECT_EQ(codeOf(ticket.uploadUrl, dir.path()), NetworkErrorCode::noPermissionsToReadFile);

  std::stop_source stopped;
  stopped.request_stop();
  // A token stopped before the call gives cancelled.
  EXPECT_EQ(codeOf(ticket.uploadUrl, file, stopped.get_token()), NetworkErrorCode::cancelled);

  // A port nobody listens on: bind one, then close it before connecting.
  std::string closed;
  {
    // The service binds a port and releases it at the end of this block, so the URL points at a
    // port nobody listens on.
    FakeService gone;
    closed = gone.baseURL() + "/storage/x?signature=abc";
  }
  try {
    l.client.uploadLocalFile(closed, file, "video/mp4");
    ADD_FAILURE() << "no error";
  } catch (const NetworkError& e) {
    EXPECT_EQ(e.code(), NetworkErrorCode::cannotConnectToHost);
    // The connect failure's detail keeps the signed query out as well.
    EXPECT_EQ(e.technicalDetail().find("signature=abc"), std::string::npos);
  }
  EXPECT_TRUE(l.captures.storedObjects().empty());
}

}  // namespace
}  // namespace orvale::api
