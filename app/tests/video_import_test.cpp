// The video road of the upload pipeline: upload tickets, ingest requests and the exported file.

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <stop_token>
#include <thread>

#include "triage/video_import.hpp"
#include "upload_pipeline_harness.hpp"

namespace orvale::app {
namespace {

using testkit::PipelineHarness;
using UploadPhase = UploadPipeline::Phase;
using IngestAnswer = orvale::testkit::FakeCaptures::IngestAnswer;

// True only when the export folder exists and still holds at least one entry; a folder that was
// never created counts as clean, so each test can assert that no exported copy outlived the run
// whether or not an export took place.
bool videoExportsLeft(const PipelineHarness& h) {
  if (!std::filesystem::exists(h.exports)) return false;
  return !std::filesystem::is_empty(h.exports);
}

// One run per case. A non-empty item key sends the video down the upload-ticket path. An empty key
// and an absent key both fall back to the ingest request, so "" behaves exactly like no key.
TEST(UploadPipelineVideos, AnItemKeyTakesTheTicketOtherwiseTheIngestRequest) {
  struct Case {
    const char* name;
    std::optional<std::string> itemKey;
    const char* path;
  };
  const Case cases[] = {
      {"item key", "k", "/api/import/upload-url"},
      {"empty item key", "", "/api/import/ingest"},
      {"no item key", std::nullopt, "/api/import/ingest"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PipelineHarness h;
    h.video("clip.mov");
    h.open();
    // The second field of the run options is the item key under test. Across these tests the
    // counts read imported, already held, failed: the third is checked as `failed` further down,
    // and an already-ingested answer lands in the second.
    EXPECT_EQ(h.run({"clip.mov"}, {"conn", c.itemKey, "Bodleian", std::nullopt}), UploadPhase::finished(1, 0, 0));
    const auto announced = h.service.requestsTo(c.path);
    ASSERT_EQ(announced.size(), 1u);
    const auto body = nlohmann::json::parse(announced[0].body);
    const std::string bytes = h.bytesOf(h.root / "clip.mov");
    // The ingest body nests each file under `files`, while the ticket body carries the file fields
    // at its top level. `connection_id` sits at the top level in both, which is why it is read
    // from `body` rather than `file`.
    const auto& file = std::string(c.path) == "/api/import/ingest" ? body["files"][0] : body;
    EXPECT_EQ(file["filename"], "clip.mov");
    // The digest and size are taken from the bytes on disk, so the announcement must describe
    // exactly what storage later receives.
    EXPECT_EQ(file["sha256"], base::sha256Hex(bytes));
    EXPECT_EQ(file["size_bytes"], bytes.size());
    EXPECT_EQ(file["content_type"], "video/quicktime");
    EXPECT_EQ(body["connection_id"], "conn");
    const auto stored = h.captures.storedObjects();
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored[0].bytes, bytes);
    EXPECT_EQ(stored[0].contentType, "video/quicktime");
    // A video adds no photograph registration; it reaches the service only through the
    // announcement and the stored object.
    EXPECT_TRUE(h.registrations().empty());
    // Hidden from the grid by its identifier; its digest is no photograph's.
    EXPECT_EQ(h.record(), (ImportedCache::Entry{{}, {"clip.mov"}}));
    // After a successful upload the exported copy has been deleted from the export folder.
    EXPECT_FALSE(videoExportsLeft(h));
  }
}

// Each case scripts one service answer and expects a phase and a number of storage uploads. With
// "two files" only the first entry is used, so exactly one upload happens. A ticket without a URL
// fails before any upload.
TEST(UploadPipelineVideos, TheServicesAnswersDecideTheOutcome) {
  struct Case {
    const char* name;
    std::optional<std::string> itemKey;
    std::optional<IngestAnswer> ingest;
    bool ticketWithoutURL;
    UploadPhase expected;
    int uploads;
  };
  const Case cases[] = {
      {"ingest: already ingested beside another status", std::nullopt, IngestAnswer::alreadyIngested, false,
       UploadPhase::finished(0, 1, 0), 0},
      {"ingest: status failed", std::nullopt, IngestAnswer::failed, false, UploadPhase::finished(0, 0, 1), 0},
      {"ingest: two files, the first counts", std::nullopt, IngestAnswer::twoFiles, false,
       UploadPhase::finished(1, 0, 0), 1},
      {"ingest: no files", std::nullopt, IngestAnswer::noFiles, false, UploadPhase::finished(0, 0, 1), 0},
      {"ingest: no upload URL", std::nullopt, IngestAnswer::noUploadURL, false, UploadPhase::finished(0, 0, 1), 0},
      {"ticket without URL", "k", std::nullopt, true, UploadPhase::finished(0, 0, 1), 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PipelineHarness h;
    h.video("clip.mov");
    h.open();
    // At most one of these is set per case: an ingest answer applies to runs without an item key,
    // and a URL-less ticket applies to the item-key case.
    if (c.ingest) h.captures.answerIngest("clip.mov", *c.ingest);
    if (c.ticketWithoutURL) h.captures.ticketWithoutURL("clip.mov");
    EXPECT_EQ(h.run({"clip.mov"}, {"conn", c.itemKey, std::nullopt, std::nullopt}), c.expected);
    // Only answers that hand back a usable upload URL lead to a storage PUT; every failed or
    // already-ingested case uploads nothing.
    EXPECT_EQ(static_cast<int>(h.storagePuts().size()), c.uploads);
    EXPECT_FALSE(videoExportsLeft(h));
    // Imported and duplicate videos leave the grid as the footer counts them; failed ones stay.
    const auto record = h.record();
    // The identifier is recorded whenever nothing failed, so a duplicate is hidden from the grid
    // just as an import is, while a failure leaves the video selectable.
    EXPECT_EQ(record.localIdentifiers.contains("clip.mov"), c.expected.failed == 0);
    // No digest is recorded for a video in any outcome.
    EXPECT_TRUE(record.sha256s.empty());
  }
}

// The second run with the same item key finds the file already held by the service. It counts as
// already held (0, 1, 0), and the storage PUT count stays at the one from the first run.
TEST(UploadPipelineVideos, ATicketForAFileTheServiceHoldsUploadsNothing) {
  PipelineHarness h;
  h.video("clip.mov");
  h.open();
  ASSERT_EQ(h.run({"clip.mov"}, {"conn", "k", std::nullopt, std::nullopt}), UploadPhase::finished(1, 0, 0));
  EXPECT_EQ(h.run({"clip.mov"}, {"conn", "k", std::nullopt, std::nullopt}), UploadPhase::finished(0, 1, 0));
  EXPECT_EQ(h.storagePuts().size(), 1u);
}

TEST(UploadPipelineVideos, AFailedUploadRemovesTheFileAndTheNextVideoGoesOn) {
  PipelineHarness h;
  h.video("first.mov", 5);
  h.video("second.mov", 6);
  h.open();
  // One of the two storage uploads is answered with HTTP 500. The run must report it and carry on,
  // ending with one imported and one failed.
  h.captures.failStorageUpload(1, 500);
  EXPECT_EQ(h.run({"first.mov", "second.mov"}, {"conn", std::nullopt, std::nullopt, std::nullopt}),
            UploadPhase::finished(1, 0, 1));
  // The failure text appears in a running phase at 1 of 2, which shows the run went on to the
  // other video instead of stopping.
  EXPECT_NE(std::find(h.phases.begin(), h.phases.end(),
                      UploadPhase::running(1, 2, "a video failed: Orvale refused the request (HTTP 500).")),
            h.phases.end());
  // Only the surviving video's bytes reached storage. The next check confirms that the failed
  // video's exported copy was removed as well.
  EXPECT_EQ(h.captures.storedObjects().size(), 1u);
  EXPECT_FALSE(videoExportsLeft(h));
}

// Videos and photographs are selected interleaved, yet the request log shows the photograph batch
// first and then each video in its selection order.
TEST(UploadPipelineVideos, VideosFollowThePhotographsInSelectionOrder) {
  PipelineHarness h;
  h.video("v1.mov", 5);
  h.photo("p1.jpg", 1);
  h.video("v2.mov", 6);
  h.photo("p2.jpg", 2);
  h.open();
  EXPECT_EQ(h.run({"v1.mov", "p1.jpg", "v2.mov", "p2.jpg"}, {"conn", std::nullopt, std::nullopt, std::nullopt}),
            UploadPhase::finished(4, 0, 0));

  std::vector<std::string> road;
  // Only batch and ingest requests go into `road`; every other request in the log is ignored.
  for (const auto& request : h.service.requests()) {
    if (request.path == "/api/captures/batch") road.push_back("batch");
    if (request.path == "/api/import/ingest")
      road.push_back(nlohmann::json::parse(request.body)["files"][0]["filename"].get<std::string>());
  }
  EXPECT_EQ(road, (std::vector<std::string>{"batch", "v1.mov", "v2.mov"}));
  const auto details = h.detailsShown();
  // From the first "exporting a video" detail onward there are exactly two such details and no
  // "uploading" detail. Video progress is therefore shown as exporting, and no photograph upload
  // comes after the videos start.
  const auto firstVideo = std::find(details.begin(), details.end(), "exporting a video");
  EXPECT_EQ(std::count(firstVideo, details.end(), "exporting a video"), 2);
  EXPECT_EQ(std::count(firstVideo, details.end(), "uploading"), 0);
  // A running phase at 2 of 4 with the export detail means the first video starts after the two
  // photographs have been counted.
  EXPECT_NE(std::find(h.phases.begin(), h.phases.end(), UploadPhase::running(2, 4, "exporting a video")),
            h.phases.end());
}

// Calls `sendExportedVideo` directly with a zero-byte export. Even with an item key it fails
// without sending any request, and it deletes the file it was handed.
TEST(UploadPipelineVideos, AnEmptyExportFailsSendsNothingAndIsRemoved) {
  PipelineHarness h;
  h.open();
  std::filesystem::create_directories(h.exports);
  const auto file = h.exports / "empty.mov";
  std::ofstream(file).close();
  // The export's fields are the file on disk, its name and a size of zero.
  const photos::PhotoLibraryAccess::VideoExport exported{file, "empty.mov", 0};
  EXPECT_EQ(sendExportedVideo(exported, *h.client, {"conn", "k", std::nullopt, std::nullopt}, {}),
            VideoOutcome::failed);
  EXPECT_FALSE(std::filesystem::exists(file));
  EXPECT_TRUE(h.service.requests().empty());
}

// What happens to the exported copy of a video, as inotify reports it: the export writing it,
// the digest reading it.
class ExportWatch {
 public:
  // A non-blocking, close-on-exec inotify instance watches the export folder. IN_MODIFY fires as
  // the export writes the copy, and IN_ACCESS fires as anything reads it, such as the digest. If
  // either call fails its value is negative and `valid()` reports false.
  explicit ExportWatch(const std::filesystem::path& folder)
      : fd_(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)),
        watch_(::inotify_add_watch(fd_, folder.c_str(), IN_MODIFY | IN_ACCESS)) {}
  // The descriptor is owned here and closed once; copying is deleted so no second object can close
  // it again.
  ~ExportWatch() { ::close(fd_); }
  ExportWatch(const ExportWatch&) = delete;
  ExportWatch& operator=(const ExportWatch&) = delete;

  bool valid() const { return fd_ >= 0 && watch_ >= 0; }
  // Waits up to a tenth of a second for events; the masks of those that came.
  std::uint32_t next() {
    // Polls with a 100 ms timeout. A timeout or a poll error returns 0, so the caller's loop wakes
    // at least every tenth of a second to check whether it should end.
    pollfd ready{fd_, POLLIN, 0};
    if (::poll(&ready, 1, 100) <= 0) return 0;
    // One read can return several variable-length records: each `inotify_event` is followed by
    // `len` bytes of file name, so the cursor advances by both. The masks are OR-ed together, so
    // the caller learns which kinds occurred, not how many. If the read fails, `n` is -1 and
    // nothing is added.
    alignas(inotify_event) char events[4096];
    const ssize_t n = ::read(fd_, events, sizeof events);
    std::uint32_t seen = 0;
    for (ssize_t at = 0; at < n;) {
      const auto* event = reinterpret_cast<const inotify_event*>(events + at);
      seen |= event->mask;
      at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
    }
    return seen;
  }

 private:
  int fd_;
  int watch_;
};

// Quit during a large video ends its export's copy, or its digest, where it stands: nothing is
// sent, no copy is kept, and the copy stopped is never read.
TEST(UploadPipelineVideos, AStopDuringALargeVideosExportEndsTheRunWithoutSendingOrKeepingIt) {
  const struct {
    const char* name;
    // `4 << 30` is 4 GiB, far more than could be copied before the first write event triggers the
    // stop. `256 << 20` is 256 MiB, small enough for the copy to finish so that the stop lands
    // while the digest reads.
    std::uintmax_t size;  // a hole pads the video to it
    std::uint32_t stopOn;
  } cases[] = {
      // The stop comes long before the copy could end.
      {"during the copy", std::uintmax_t{4} << 30, IN_MODIFY},
      {"during the digest", std::uintmax_t{256} << 20, IN_ACCESS},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PipelineHarness h;
    // `resize_file` extends the file with a sparse hole, so the large size costs almost no disk
    // space while the export still has to copy every byte.
    std::filesystem::resize_file(h.video("long.mov"), c.size);
    h.open();
    // The watch must be in place before the run starts, so the first write or read of the export
    // is not missed.
    ExportWatch watch(h.library->videoExportFolder());
    ASSERT_TRUE(watch.valid());
    std::stop_source stop;
    std::atomic<bool> ended = false, read = false;
    // The stopper thread polls until the run returns. The first event of the case's kind requests
    // the stop, and any read is remembered so the copy case can prove that no digest began.
    std::thread stopper([&] {
      while (!ended) {
        const std::uint32_t seen = watch.next();
        if (seen & c.stopOn) stop.request_stop();
        if (seen & IN_ACCESS) read = true;
      }
    });
    const UploadPhase end = h.run({"long.mov"}, {"conn", std::nullopt, std::nullopt, std::nullopt}, stop.get_token());
    // Set only after the run has returned. The stopper notices within one 100 ms poll and leaves
    // its loop, so the join cannot hang.
    ended = true;
    stopper.join();
    // Guards against a vacuous pass: if the run had finished before the stop arrived, the
    // remaining checks would prove nothing.
    EXPECT_TRUE(stop.stop_requested()) << "the run ended before the stop";
    // A stopped video is counted as a failure, not dropped from the totals.
    EXPECT_EQ(end, UploadPhase::finished(0, 0, 1));
    EXPECT_TRUE(h.service.requestsTo("/api/import/ingest").empty()) << "the digest ran to its end";
    EXPECT_FALSE(videoExportsLeft(h));
    // Only the copy case can assert no reads: in the digest case, a read is exactly what triggered
    // the stop.
    if (c.stopOn == IN_MODIFY) {
      EXPECT_FALSE(read) << "the copy ran to its end and its digest began";
    }
  }
}

}  // namespace
}  // namespace orvale::app
