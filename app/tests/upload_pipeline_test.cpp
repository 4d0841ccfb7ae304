// The photograph road of the upload pipeline: a fixture library, the loopback service with its
// capture endpoints, libcurl in between.

#include <fcntl.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <functional>
#include <iterator>
#include <mutex>
#include <set>
#include <thread>

#include "orvale/photos/errors.hpp"
#include "orvale/photos/photo_rotation_service.hpp"
#include "upload_pipeline_harness.hpp"

namespace orvale::app {
namespace {

using testkit::PipelineHarness;
using UploadPhase = UploadPipeline::Phase;
using Entry = ImportedCache::Entry;

const UploadPipeline::Target kPipelineTarget{"conn", "ITEM1", "Bodleian", "MS Douce 1"};

// Holds the storage PUTs while it lives.
class HeldUploads {
 public:
  explicit HeldUploads(orvale::testkit::FakeCaptures& captures) : captures_(captures) {
    captures_.holdStorageUploads();
  }
  ~HeldUploads() { captures_.endStorageHold(); }
  HeldUploads(const HeldUploads&) = delete;
  HeldUploads& operator=(const HeldUploads&) = delete;

 protected:
  orvale::testkit::FakeCaptures& captures_;
};

// Holds the storage PUTs and lets them go one at a time, each once three uploads of its batch (or
// all that are left of it) are held at once: a pipeline that sent fewer at once would never get
// there, and one that sends more has an extra upload held beside them whenever it arrives before
// the turn.
class UploadsLetGoInTurn : public HeldUploads {
 public:
  UploadsLetGoInTurn(orvale::testkit::FakeCaptures& captures, std::vector<int> batchUploads)
      : HeldUploads(captures), turns_([this, batchUploads] {
          for (int batch : batchUploads)
            for (int left = batch; left > 0; --left) {
              if (!captures_.waitUntilStorageUploadsHeld(std::min(3, left))) {
                ADD_FAILURE() << "fewer than " << std::min(3, left) << " uploads were ever in flight at once";
                captures_.endStorageHold();
                return;
              }
              captures_.letGoStorageUploads(1);
            }
        }) {}
  ~UploadsLetGoInTurn() {
    captures_.endStorageHold();
    turns_.join();
  }

 private:
  std::thread turns_;
};

TEST(UploadPipelinePhotos, NinePhotographsMakeTwoBatchesRegisteredAndUploaded) {
  PipelineHarness h;
  const auto names = h.photos(9);
  h.open();

  EXPECT_EQ(h.run(names, kPipelineTarget), UploadPhase::finished(9, 0, 0));

  const auto batches = h.registrations();
  ASSERT_EQ(batches.size(), 2u);
  ASSERT_EQ(batches[0]["files"].size(), 8u);
  ASSERT_EQ(batches[1]["files"].size(), 1u);
  EXPECT_EQ(batches[0]["files"][0]["position"], 0);
  EXPECT_EQ(batches[0]["files"][7]["position"], 7);
  EXPECT_EQ(batches[1]["files"][0]["position"], 8);
  EXPECT_EQ(batches[0]["repository"], "Bodleian");
  EXPECT_EQ(batches[0]["shelfmark"], "MS Douce 1");
  EXPECT_EQ(batches[0]["item_key"], "ITEM1");
  EXPECT_EQ(batches[0]["connection_id"], "conn");

  // Every photograph reached storage whole, with the type its bytes announce.
  const auto stored = h.captures.storedObjects();
  ASSERT_EQ(stored.size(), 9u);
  std::set<std::string> storedDigests;
  for (const auto& object : stored) {
    storedDigests.insert(base::sha256Hex(object.bytes));
    EXPECT_EQ(object.contentType, "image/jpeg");
  }
  Entry expected;
  for (const auto& name : names) {
    expected.sha256s.insert(h.digestOf(name));
    expected.localIdentifiers.insert(name);
  }
  EXPECT_EQ(storedDigests, expected.sha256s);
  EXPECT_EQ(h.record(), expected);

  // The phases of the first batch: exports, the registration, one line per upload.
  const auto details = h.detailsShown();
  EXPECT_EQ(std::count(details.begin(), details.end(), "uploading"), 9);
  EXPECT_EQ(std::count(details.begin(), details.end(), "registering"), 2);
  EXPECT_EQ(h.phases.front(), UploadPhase::running(0, 9, "loading originals"));
  EXPECT_EQ(h.phases[1], UploadPhase::running(1, 9, "loading originals"));
}

TEST(UploadPipelinePhotos, EntriesCarryDateCameraAndPlaceOnlyWhenKnown) {
  PipelineHarness h;
  h.photo("full.jpg", 1, orvale::testkit::GPSPosition{48.0, 2.25}, true, true);
  h.photo("bare.jpg", 2, std::nullopt, false, false);
  h.open();
  EXPECT_EQ(h.run({"full.jpg", "bare.jpg"}, kPipelineTarget), UploadPhase::finished(2, 0, 0));

  const auto files = h.registrations().at(0)["files"];
  const auto& full = files[0];
  EXPECT_EQ(full["captured_at"], "2024-05-01T10:00:01Z");
  EXPECT_EQ(
      full["exif"],
      (nlohmann::json{
          {"make", "Orvale"}, {"model", "Fixture Camera Mark II"}, {"gpsLatitude", "48.0"}, {"gpsLongitude", "2.25"}}));
  EXPECT_EQ(full["filename"], "full.jpg");
  EXPECT_EQ(full["content_type"], "image/jpeg");
  EXPECT_EQ(full["sha256"], h.digestOf("full.jpg"));
  EXPECT_EQ(full["size_bytes"], h.bytesOf(h.root / "full.jpg").size());
  EXPECT_EQ(full["width"], 65);
  EXPECT_EQ(full["presentation_rotation"], 0);
  EXPECT_EQ(full["label"], "");
  EXPECT_EQ(full["photos_local_identifier"], "full.jpg");
  EXPECT_EQ(full["photos_cloud_identifier"], "");

  const auto& bare = files[1];
  EXPECT_EQ(bare["exif"], nlohmann::json::object());
  EXPECT_EQ(bare["position"], 1);
  // The folder library's own date (the file's time) when the photograph states none.
  EXPECT_TRUE(bare["captured_at"].is_string());
}

// EXIF text tags carry raw bytes: a camera that wrote Latin-1 must not sink its batch.
TEST(UploadPipelinePhotos, ACameraNameThatIsNotUTF8GoesReplacedAndItsBatchIsImported) {
  PipelineHarness h;
  h.photo("before.jpg", 1);
  orvale::testkit::JpegFixture latin1;
  latin1.dateTimeOriginal = "2024:05:01 10:00:02";
  latin1.width = 70;
  latin1.extraTags = {{"Exif.Image.Make", "Caf\xe9 Camera", ""}, {"Exif.Image.Model", "Mod\xe8le \xff", ""}};
  orvale::testkit::writeJpeg(h.root / "latin1.jpg", latin1);
  h.photo("after.jpg", 3);
  h.open();

  EXPECT_EQ(h.run({"before.jpg", "latin1.jpg", "after.jpg"}, kPipelineTarget), UploadPhase::finished(3, 0, 0));
  EXPECT_EQ(h.captures.storedObjects().size(), 3u);
  EXPECT_EQ(h.record().localIdentifiers, (std::set<std::string>{"before.jpg", "latin1.jpg", "after.jpg"}));
  const auto exif = h.registrations().at(0)["files"][1]["exif"];
  EXPECT_EQ(exif["make"], "Caf\xEF\xBF\xBD Camera");
  EXPECT_EQ(exif["model"], "Mod\xEF\xBF\xBDle \xEF\xBF\xBD");
}

TEST(UploadPipelinePhotos, EachVerdictGivesOneOutcomeAndOnlyConfirmedPhotographsAreRecorded) {
  PipelineHarness h;
  const std::vector<std::string> names = {"dup.jpg", "up.jpg", "refused.jpg", "nourl.jpg", "silent.jpg"};
  for (int i = 0; i < 5; ++i) h.photo(names[i], i);
  h.open();
  // The service already holds "dup.jpg".
  ASSERT_EQ(h.run({"dup.jpg"}, kPipelineTarget), UploadPhase::finished(1, 0, 0));
  h.phases.clear();
  h.captures.refuse(h.digestOf("refused.jpg"), "too blurry");
  h.captures.withholdUploadURL(h.digestOf("nourl.jpg"));
  h.captures.withholdVerdict(h.digestOf("silent.jpg"));

  EXPECT_EQ(h.run(names, {"conn2", {}, {}, {}}), UploadPhase::finished(1, 1, 3));
  EXPECT_EQ(h.record("conn2"), (Entry{{h.digestOf("dup.jpg"), h.digestOf("up.jpg")}, {"dup.jpg", "up.jpg"}}));
  EXPECT_EQ(h.storagePuts().size(), 2u);  // the first run's and "up.jpg"
  // Without repository or shelfmark the registration sends empty texts.
  const auto body = h.registrations().back();
  EXPECT_EQ(body["repository"], "");
  EXPECT_EQ(body["shelfmark"], "");
  EXPECT_EQ(body["item_key"], "");
}

TEST(UploadPipelinePhotos, IdenticalPhotographsInOneBatchEachGetTheirOwnVerdict) {
  PipelineHarness h;
  h.photoWithCopy("a.jpg", 3, "copy-of-a.jpg");
  h.open();
  // The service registers the first and calls the second, the same bytes, a duplicate.
  EXPECT_EQ(h.run({"a.jpg", "copy-of-a.jpg"}, kPipelineTarget), UploadPhase::finished(1, 1, 0));
  EXPECT_EQ(h.record(), (Entry{{h.digestOf("a.jpg")}, {"a.jpg", "copy-of-a.jpg"}}));
  EXPECT_EQ(h.storagePuts().size(), 1u);
}

// A service may offer each copy of the same bytes in one registration its own upload, or the
// same one twice. The bytes go up once; the copies are imported, recorded or kept unconfirmed
// with that one upload. A copy in the batch after its original is the service's duplicate of
// bytes this run has sent, and is recorded as well.
TEST(UploadPipelinePhotos, CopiesOfferedTheirOwnUploadsSendTheirBytesOnceAndShareItsEnd) {
  const struct {
    const char* name;
    int copies;   // of "a.jpg", which is registered first
    int others;   // photographs of other bytes between them
    bool oneURL;  // every copy offered the same URL
    bool putFails;
    UploadPhase end;
  } cases[] = {
      {"a copy offered its own URL", 1, 0, false, false, UploadPhase::finished(2, 0, 0)},
      {"a copy offered the same URL", 1, 0, true, false, UploadPhase::finished(2, 0, 0)},
      {"two copies and other bytes between them", 2, 1, false, false, UploadPhase::finished(4, 0, 0)},
      {"a copy, and the one PUT fails", 1, 0, false, true, UploadPhase::finished(0, 0, 2)},
      {"two copies, and the one PUT fails", 2, 0, true, true, UploadPhase::finished(0, 0, 3)},
      // The service answers as it does for bytes it holds.
      {"a copy in the next batch, called a duplicate", 1, 7, false, false, UploadPhase::finished(8, 1, 0)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::atomic<bool> keptBeforeTheBytes = false;  // outlives the service's threads
    PipelineHarness h;
    h.photo("a.jpg", 3);
    std::vector<std::string> names = {"a.jpg"};
    for (int n = 0; n < c.others; ++n) {
      names.push_back("b" + std::to_string(n) + ".jpg");
      h.photo(names.back(), 4 + n);
    }
    for (int n = 1; n <= c.copies; ++n) {
      names.push_back("copy-" + std::to_string(n) + "-of-a.jpg");
      std::filesystem::copy_file(h.root / "a.jpg", h.root / names.back());
    }
    h.open();
    const std::string digest = h.digestOf("a.jpg");
    const bool nextBatch = names.size() > UploadPipeline::kBatchSize;
    if (!nextBatch) {
      nlohmann::json files = nlohmann::json::array();
      for (std::size_t i = 0; i < names.size(); ++i) {
        const std::string id = "cap-" + std::to_string(c.oneURL && h.digestOf(names[i]) == digest ? 0 : i);
        files.push_back({{"sha256", h.digestOf(names[i])},
                         {"status", "upload"},
                         {"capture_id", id},
                         {"upload_url", h.captures.signedStorageURL("/storage/captures/" + id)},
                         {"expires_at", "2030-01-01T00:00:00Z"}});
      }
      h.service.reply("POST", "/api/captures/batch", 200, nlohmann::json{{"files", files}}.dump());
    }
    if (c.putFails) h.captures.failStorageUpload(1, 500);
    if (nextBatch) {
      // The first batch's bytes arrive once the next batch is kept, as they do when they take
      // longer to send than the next photographs to read.
      h.captures.onStorageUpload([&h, &keptBeforeTheBytes, copy = names.back()] {
        const auto deadline = std::chrono::steady_clock::now() + testkit::kHangGuard;
        while (std::chrono::steady_clock::now() < deadline) {
          const auto held = h.pipeline->unconfirmed().read("conn");
          if (held && held->localIdentifiers.contains(copy)) {
            keptBeforeTheBytes = true;
            break;
          }
          std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return true;
      });
    }

    EXPECT_EQ(h.run(names, kPipelineTarget), c.end);
    if (nextBatch) {
      EXPECT_TRUE(keptBeforeTheBytes) << "the next batch was not kept while the first batch's bytes waited";
    }
    std::multiset<std::string> put;
    for (const auto& request : h.storagePuts()) put.insert(base::sha256Hex(request.body));
    EXPECT_EQ(put.count(digest), 1u);
    EXPECT_EQ(put.size(), 1u + static_cast<std::size_t>(c.others));

    std::set<std::string> copiesOfA;
    for (const auto& name : names)
      if (h.digestOf(name) == digest) copiesOfA.insert(name);
    if (c.putFails) {
      EXPECT_EQ(h.record(), Entry{});
      EXPECT_EQ(h.pipeline->unconfirmed().read("conn"), (Entry{{digest}, copiesOfA}));
      continue;
    }
    EXPECT_EQ(h.record().sha256s.count(digest), 1u);
    EXPECT_EQ(h.record().localIdentifiers, std::set<std::string>(names.begin(), names.end()));
    EXPECT_EQ(h.pipeline->unconfirmed().read("conn"), Entry{});
    if (!nextBatch) {
      const auto total = static_cast<std::int64_t>(names.size());
      EXPECT_EQ(h.phases.at(h.phases.size() - 2), UploadPhase::running(total, total, "uploading"));
    }
  }
}

TEST(UploadPipelinePhotos, AtMostThreeUploadsAreInFlightAndEachEndShowsOnce) {
  PipelineHarness h;
  const auto names = h.photos(8);
  h.open();
  UploadsLetGoInTurn turns(h.captures, {8});
  EXPECT_EQ(h.run(names, kPipelineTarget), UploadPhase::finished(8, 0, 0));
  EXPECT_EQ(h.captures.maxStorageUploadsInFlight(), 3);
  std::vector<UploadPhase> uploading;
  for (const auto& phase : h.phases)
    if (phase.detail == "uploading") uploading.push_back(phase);
  ASSERT_EQ(uploading.size(), 8u);
  for (int u = 0; u < 8; ++u) EXPECT_EQ(uploading[u], UploadPhase::running(u + 1, 8, "uploading"));
}

// The next batch is exported while this one uploads, into the buffers its uploads free; it is
// registered, and its failure shown, only once this batch has ended.
TEST(UploadPipelinePhotos, TheNextBatchWaitsForThisBatchsUploadsBeforeItIsRegistered) {
  PipelineHarness h;
  const auto names = h.photos(16);
  h.open();
  UploadsLetGoInTurn turns(h.captures, {8, 8});
  EXPECT_EQ(h.run(names, kPipelineTarget), UploadPhase::finished(16, 0, 0));

  // Every photograph reached storage as its own bytes, although its buffer held another before.
  std::multiset<std::string> storedDigests, expectedDigests;
  for (const auto& object : h.captures.storedObjects()) storedDigests.insert(base::sha256Hex(object.bytes));
  for (const auto& name : names) expectedDigests.insert(h.digestOf(name));
  EXPECT_EQ(storedDigests, expectedDigests);
  EXPECT_EQ(h.registrations().at(1)["files"][0]["sha256"], h.digestOf("p8.jpg"));
  EXPECT_EQ(h.captures.maxStorageUploadsInFlight(), 3);

  const auto at = [&](const UploadPhase& phase) { return std::find(h.phases.begin(), h.phases.end(), phase); };
  ASSERT_NE(at(UploadPhase::running(8, 16, "uploading")), h.phases.end());
  EXPECT_LT(at(UploadPhase::running(8, 16, "uploading")), at(UploadPhase::running(8, 16, "registering")));
}

TEST(UploadPipelinePhotos, AnExportFailureOfTheNextBatchShowsAfterThisBatchEnds) {
  PipelineHarness h;
  auto names = h.photos(8);
  h.open();
  names.push_back("not-in-the-library.jpg");
  UploadsLetGoInTurn turns(h.captures, {8});

  EXPECT_EQ(h.run(names, kPipelineTarget), UploadPhase::finished(8, 0, 1));
  const auto lastUpload = std::find(h.phases.begin(), h.phases.end(), UploadPhase::running(8, 9, "uploading"));
  const auto failure =
      std::find(h.phases.begin(), h.phases.end(),
                UploadPhase::running(8, 9, "a batch failed: The file could not be read from your picture folder."));
  ASSERT_NE(failure, h.phases.end());
  EXPECT_LT(lastUpload, failure);
  EXPECT_EQ(h.registrations().size(), 1u);
  EXPECT_EQ(h.record().sha256s.size(), 8u);
}

TEST(UploadPipelinePhotos, AFailedUploadEndsItsBatchAndTheCountersStillAddUp) {
  PipelineHarness h;
  const auto names = h.photos(10);
  h.open();
  // Three uploads start; the second to arrive fails at once, while the others are still held.
  h.captures.delayStorageReplies(std::chrono::milliseconds(1000));
  h.captures.failStorageUpload(2, 500);

  // The first batch's other uploads in flight finished, and none started after the failure; the
  // second batch went through.
  EXPECT_EQ(h.run(names, kPipelineTarget), UploadPhase::finished(4, 0, 6));
  EXPECT_EQ(h.captures.storageUploadsReceived(), 3 + 2);
  const auto failure = std::find_if(h.phases.begin(), h.phases.end(),
                                    [](const UploadPhase& p) { return p.detail.starts_with("a batch failed: "); });
  ASSERT_NE(failure, h.phases.end());
  EXPECT_EQ(failure->done, 0);
  EXPECT_EQ(failure->total, 10);
  EXPECT_NE(failure->detail.find("500"), std::string::npos) << failure->detail;
  // Nothing the service did not confirm is recorded: exactly what reached storage.
  std::set<std::string> stored;
  for (const auto& object : h.captures.storedObjects()) stored.insert(base::sha256Hex(object.bytes));
  EXPECT_EQ(stored.size(), 4u);
  EXPECT_EQ(h.record().sha256s, stored);
  EXPECT_TRUE(h.record().localIdentifiers.contains("p8.jpg"));
}

TEST(UploadPipelinePhotos, AnExportFailureFailsItsWholeBatchAndTheNextGoesOn) {
  PipelineHarness h;
  auto names = h.photos(8);
  h.photo("ninth.jpg", 9);
  h.open();
  names[3] = "not-in-the-library.jpg";
  names.push_back("ninth.jpg");

  EXPECT_EQ(h.run(names, kPipelineTarget), UploadPhase::finished(1, 0, 8));
  EXPECT_NE(
      std::find(h.phases.begin(), h.phases.end(),
                UploadPhase::running(0, 9, "a batch failed: The file could not be read from your picture folder.")),
      h.phases.end());
  const auto batches = h.registrations();
  ASSERT_EQ(batches.size(), 1u);
  EXPECT_EQ(batches[0]["files"][0]["position"], 0);  // the failed export kept the position counter
  EXPECT_EQ(h.record(), (Entry{{h.digestOf("ninth.jpg")}, {"ninth.jpg"}}));
}

TEST(UploadPipelinePhotos, AFailedRegistrationFailsItsBatchAndMovesThePositionOn) {
  PipelineHarness h;
  const auto names = h.photos(9);
  h.open();
  h.service.inject("/api/captures/batch", orvale::testkit::FakeService::Fault::withStatus(503, "", 1));

  EXPECT_EQ(h.run(names, kPipelineTarget), UploadPhase::finished(1, 0, 8));
  const auto batches = h.registrations();
  ASSERT_EQ(batches.size(), 2u);
  EXPECT_EQ(batches[1]["files"][0]["position"], 8);
  EXPECT_EQ(h.record().sha256s.size(), 1u);
}

TEST(UploadPipelinePhotos, ARotatedPhotographSendsItsRenderedVersion) {
  PipelineHarness h;
  h.photo("turned.jpg", 4);
  h.open();
  photos::PhotoRotationService(*h.library, {.applicationIdentifier = "app.orvale.Orvale"}).rotate("turned.jpg", 1);

  EXPECT_EQ(h.run({"turned.jpg"}, kPipelineTarget), UploadPhase::finished(1, 0, 0));
  const auto stored = h.captures.storedObjects();
  ASSERT_EQ(stored.size(), 1u);
  EXPECT_NE(stored[0].bytes, h.bytesOf(h.root / "turned.jpg"));
  const auto entry = h.registrations().at(0)["files"][0];
  EXPECT_EQ(entry["sha256"], base::sha256Hex(stored[0].bytes));
  EXPECT_EQ(entry["width"], 48);  // the fixture was 68 x 48; turned, it stands upright
  EXPECT_EQ(h.record().sha256s, std::set<std::string>{base::sha256Hex(stored[0].bytes)});
}

TEST(UploadPipelinePhotos, AnEmptySelectionChangesNothing) {
  PipelineHarness h;
  h.open();
  EXPECT_EQ(h.run({}, kPipelineTarget), UploadPhase::idle());
  EXPECT_TRUE(h.phases.empty());
  EXPECT_TRUE(h.service.requests().empty());
}

TEST(UploadPipelinePhotos, AStopEndsTheUploadsInFlightAndSettlesTheRest) {
  PipelineHarness h;
  const auto names = h.photos(10);
  h.open();
  // Nothing lets the uploads go: only the stop can end them.
  HeldUploads held(h.captures);
  std::stop_source stop;
  std::thread stopper([&] {
    EXPECT_TRUE(h.captures.waitUntilStorageUploadsHeld(3)) << "three uploads were never in flight at once";
    stop.request_stop();
  });
  const UploadPhase end = h.run(names, kPipelineTarget, stop.get_token());
  stopper.join();
  EXPECT_EQ(end, UploadPhase::finished(0, 0, 10));
  EXPECT_TRUE(h.captures.storedObjects().empty()) << "the held uploads were answered before the stop ended them";
  EXPECT_EQ(h.registrations().size(), 1u);
  EXPECT_EQ(h.record(), Entry{});
  // The stop is said once, as a stop: the batch it cut short and the one never tried are not
  // failures of their own.
  const auto lines = h.log->linesIn(ImportedCache::kLogCategory);
  EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                          [](const auto& line) { return line.message.find("failed") != std::string::npos; }),
            0);
  const std::vector<base::RecordingLogSink::Line> stops = {
      {base::LogLevel::info, std::string(ImportedCache::kLogCategory),
       "The import was stopped: 10 of 10 items were not imported"}};
  std::vector<base::RecordingLogSink::Line> said;
  std::copy_if(lines.begin(), lines.end(), std::back_inserter(said),
               [](const auto& line) { return line.message.find("stopped") != std::string::npos; });
  EXPECT_EQ(said, stops);
}

// The photographs a run could not send: where they stand for the service (a capture waiting
// for its bytes, listed) and for the window (still shown), and the next run, which sends them.
TEST(UploadPipelineUnconfirmed, WhatNeverReachedTheServiceStaysInViewAndTheNextRunSendsIt) {
  struct Case {
    const char* name;
    std::function<void(PipelineHarness&, bool& failing)> inject;
  };
  const Case cases[] = {
      {"a PUT answered 500", [](PipelineHarness& h, bool&) { h.captures.failStorageUpload(2, 500); }},
      {"a PUT answered 403", [](PipelineHarness& h, bool&) { h.captures.failStorageUpload(2, 403); }},
      {"every PUT failing",
       [](PipelineHarness& h, bool& failing) { h.captures.onStorageUpload([&failing] { return !failing; }); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PipelineHarness h;
    const auto names = h.photos(8);
    h.open();
    bool failing = true;
    c.inject(h, failing);
    // The uploads in flight beside a failed one end on their own.
    const UploadPhase first = h.run(names, kPipelineTarget);
    const auto sentFirst = static_cast<std::size_t>(first.imported);
    EXPECT_EQ(first.imported + first.failed, 8);
    EXPECT_LT(sentFirst, 8u);
    failing = false;

    auto storedDigests = [&] {
      std::set<std::string> digests;
      for (const auto& object : h.captures.storedObjects()) digests.insert(base::sha256Hex(object.bytes));
      return digests;
    };
    auto shown = [&] {
      const auto hidden = h.pipeline->exclusionSets(kPipelineTarget, *h.client).localIdentifiers;
      std::vector<std::string> out;
      for (const auto& name : names)
        if (!hidden.contains(name)) out.push_back(name);
      return out;
    };
    // The service lists every capture the run registered, bytes or not.
    EXPECT_EQ(h.client->listCaptures("Bodleian", "MS Douce 1", "", "conn").size(), 8u);
    const auto stillShown = shown();
    EXPECT_EQ(stillShown.size(), 8 - sentFirst);
    for (const auto& name : stillShown) EXPECT_FALSE(storedDigests().contains(h.digestOf(name))) << name;
    EXPECT_EQ(h.record().sha256s, storedDigests());

    // Offered for upload again, sent and recorded; nothing is left in view.
    EXPECT_EQ(h.run(stillShown, kPipelineTarget),
              UploadPhase::finished(static_cast<std::int64_t>(stillShown.size()), 0, 0));
    EXPECT_TRUE(shown().empty());
    EXPECT_EQ(storedDigests().size(), 8u);
    EXPECT_EQ(h.record().sha256s, storedDigests());
    EXPECT_EQ(h.record().localIdentifiers, std::set<std::string>(names.begin(), names.end()));
    EXPECT_EQ(h.pipeline->unconfirmed().read("conn"), Entry{});
  }
}

// A service that calls a capture still waiting for its bytes a duplicate proves nothing.
TEST(UploadPipelineUnconfirmed, ADuplicateOfBytesNeverSeenArrivingIsNotRecorded) {
  PipelineHarness h;
  h.photoWithCopy("a.jpg", 3, "copy-of-a.jpg");
  h.photo("other.jpg", 4);
  h.open();
  const std::string digest = h.digestOf("a.jpg");
  bool failing = true;
  h.captures.onStorageUpload([&failing] { return !failing; });

  // In one batch: the copy is the duplicate of the photograph whose upload failed.
  EXPECT_EQ(h.run({"a.jpg", "copy-of-a.jpg"}, kPipelineTarget), UploadPhase::finished(0, 1, 1));
  EXPECT_EQ(h.record(), Entry{});
  EXPECT_EQ(h.pipeline->unconfirmed().read("conn"), (Entry{{digest}, {"a.jpg", "copy-of-a.jpg"}}));

  // Later, from a service that answers "duplicate" for the waiting capture.
  failing = false;
  h.service.reply(
      "POST", "/api/captures/batch", 200,
      nlohmann::json{{"files", {{{"sha256", digest}, {"status", "duplicate"}, {"capture_id", "cap-1"}}}}}.dump());
  EXPECT_EQ(h.run({"copy-of-a.jpg"}, kPipelineTarget), UploadPhase::finished(0, 1, 0));
  EXPECT_EQ(h.record(), Entry{});
  const auto hidden = h.pipeline->exclusionSets(kPipelineTarget, *h.client).localIdentifiers;
  EXPECT_FALSE(hidden.contains("a.jpg"));
  EXPECT_FALSE(hidden.contains("copy-of-a.jpg"));

  // A duplicate of bytes this installation never registered is the service's own: recorded.
  const std::string otherDigest = h.digestOf("other.jpg");
  h.service.reply(
      "POST", "/api/captures/batch", 200,
      nlohmann::json{{"files", {{{"sha256", otherDigest}, {"status", "duplicate"}, {"capture_id", "c9"}}}}}.dump());
  EXPECT_EQ(h.run({"other.jpg"}, kPipelineTarget), UploadPhase::finished(0, 1, 0));
  EXPECT_EQ(h.record(), (Entry{{otherDigest}, {"other.jpg"}}));
}

// While the list of unconfirmed uploads cannot be read (too many open files, say), what it holds
// is unknown: no capture the service lists may hide a photograph, and a run that began then
// still knows every earlier entry once its first batch is kept.
TEST(UploadPipelineUnconfirmed, AListThatCannotBeReadNowHidesNothingAndForgetsNothing) {
  PipelineHarness h;
  h.photo("a.jpg", 3);
  h.open();
  const std::string digest = h.digestOf("a.jpg");
  bool failing = true;
  h.captures.onStorageUpload([&failing] { return !failing; });
  EXPECT_EQ(h.run({"a.jpg"}, kPipelineTarget), UploadPhase::finished(0, 0, 1));
  failing = false;

  // The next `failures` opens of the list fail.
  int failures = 0;
  h.usePipeline({.directory = h.records, .openRecord = [&failures](const std::filesystem::path& file) {
                   if (file.parent_path().filename() == "unconfirmed" && failures > 0) {
                     --failures;
                     errno = EMFILE;
                     return -1;
                   }
                   return ::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
                 }});
  failures = 100;
  EXPECT_FALSE(h.pipeline->exclusionSets(kPipelineTarget, *h.client).localIdentifiers.contains("a.jpg"));

  // Unreadable as the run begins, readable by its batch; the service calls the capture that
  // waits for the bytes a duplicate.
  failures = 1;
  h.service.reply(
      "POST", "/api/captures/batch", 200,
      nlohmann::json{{"files", {{{"sha256", digest}, {"status", "duplicate"}, {"capture_id", "cap-1"}}}}}.dump());
  EXPECT_EQ(h.run({"a.jpg"}, kPipelineTarget), UploadPhase::finished(0, 1, 0));
  EXPECT_EQ(failures, 0);
  EXPECT_EQ(h.record(), Entry{});
  EXPECT_FALSE(h.pipeline->exclusionSets(kPipelineTarget, *h.client).localIdentifiers.contains("a.jpg"));
}

// A kill leaves recorded photographs on the list of unconfirmed uploads. The next run takes them
// out, so that the service's duplicate of their bytes (a copy, or the same photographs under a
// renamed folder) is believed and recorded; what the record does not hold stays listed.
TEST(UploadPipelineUnconfirmed, EntriesTheRecordHoldsLeaveTheListAsARunStarts) {
  PipelineHarness h;
  h.photoWithCopy("a.jpg", 3, "copy-of-a.jpg");
  h.photo("b.jpg", 4);
  h.open();
  const std::string digest = h.digestOf("a.jpg");
  ASSERT_EQ(h.run({"a.jpg"}, kPipelineTarget), UploadPhase::finished(1, 0, 0));
  // Left behind by a kill: "a.jpg" recorded; "b.jpg" registered, its bytes never seen arriving;
  // "c.jpg" whose identifier the record holds, registered again with other bytes.
  h.pipeline->cache().merge("conn", {}, {"c.jpg"});
  h.pipeline->unconfirmed().add("conn", {digest, h.digestOf("b.jpg"), "cc"}, {"a.jpg", "b.jpg", "c.jpg"});

  EXPECT_EQ(h.run({"copy-of-a.jpg"}, kPipelineTarget), UploadPhase::finished(0, 1, 0));
  EXPECT_TRUE(h.record().localIdentifiers.contains("copy-of-a.jpg"));
  EXPECT_EQ(h.pipeline->unconfirmed().read("conn"), (Entry{{h.digestOf("b.jpg"), "cc"}, {"b.jpg"}}));
  EXPECT_EQ(h.storagePuts().size(), 1u);
}

// A kill at the next registration loses none of a batch's confirmations, even on a disk that
// is slow to write: they are in the record before that registration is sent. Once recorded they
// leave the unconfirmed uploads while the run goes on, which stay a few batches long.
TEST(UploadPipelineUnconfirmed, ABatchsConfirmationsAreRecordedBeforeTheNextBatchIsRegistered) {
  PipelineHarness h;
  const auto names = h.photos(17);
  h.beforeRecordRename = [](const std::filesystem::path&) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  };
  h.open();
  std::mutex mutex;
  std::vector<Entry> recordAtRegistration, unconfirmedAtRegistration;
  h.captures.onRegistration([&](int) {
    Entry entry = h.record();
    Entry unconfirmed = h.pipeline->unconfirmed().read("conn").value();
    std::lock_guard lock(mutex);
    recordAtRegistration.push_back(std::move(entry));
    unconfirmedAtRegistration.push_back(std::move(unconfirmed));
  });

  EXPECT_EQ(h.run(names, kPipelineTarget), UploadPhase::finished(17, 0, 0));
  std::lock_guard lock(mutex);
  ASSERT_EQ(recordAtRegistration.size(), 3u);
  for (std::size_t batch = 0; batch < 3; ++batch) {
    SCOPED_TRACE(batch);
    const std::set<std::string> before(names.begin(), names.begin() + static_cast<std::ptrdiff_t>(8 * batch));
    EXPECT_EQ(recordAtRegistration[batch].localIdentifiers, before);
    EXPECT_EQ(recordAtRegistration[batch].sha256s.size(), before.size());
    // The batch being registered and the one before it at most.
    EXPECT_LE(unconfirmedAtRegistration[batch].localIdentifiers.size(), 16u);
    for (const auto& name : unconfirmedAtRegistration[batch].localIdentifiers)
      EXPECT_GE(std::stoi(name.substr(1)) + 16, static_cast<int>(8 * batch + 8)) << name;
  }
  EXPECT_EQ(h.pipeline->unconfirmed().read("conn"), Entry{});
}

TEST(UploadPipelineUnconfirmed, ABatchIsNotRegisteredWhenItsEntriesCannotBeKeptFirst) {
  PipelineHarness h;
  const auto names = h.photos(2);
  h.open();
  // A file where the folder of unconfirmed uploads belongs.
  std::filesystem::remove_all(h.records / "unconfirmed");
  std::ofstream(h.records / "unconfirmed") << "not a folder";
  EXPECT_EQ(h.run(names, kPipelineTarget), UploadPhase::finished(0, 0, 2));
  EXPECT_TRUE(h.registrations().empty());
  EXPECT_EQ(h.detailsShown().back(), "a batch failed: The record of imported photographs cannot be written.");
}

// The sentence after "a batch failed: " and "a video failed: " names what went wrong, as the
// errors come from the photo library, the file system and the request coding.
TEST(UploadPipelinePhotos, FailuresReadAsWhatTheyAre) {
  const auto libraryFailure = [](int error) {
    return std::make_exception_ptr(
        photos::PhotoLibraryChangeError("Cannot export v.mov", std::error_code(error, std::generic_category())));
  };
  const std::string noSpace(UploadPipeline::kNoSpaceToExport);
  const std::string unreadable(UploadPipeline::kUnreadableFile);
  const struct {
    const char* name;
    std::exception_ptr error;
    std::string sentence;
  } cases[] = {
      {"export folder full", libraryFailure(ENOSPC), noSpace},
      {"quota used up", libraryFailure(EDQUOT), noSpace},
      {"file system full",
       std::make_exception_ptr(
           std::filesystem::filesystem_error("copy", std::make_error_code(std::errc::no_space_on_device))),
       noSpace},
      {"write failed", std::make_exception_ptr(std::system_error(EDQUOT, std::system_category())), noSpace},
      {"read failed", libraryFailure(EIO), unreadable},
      {"not in the library", std::make_exception_ptr(photos::PhotoImportError::assetUnavailable("x.jpg")), unreadable},
      {"details not UTF-8", std::make_exception_ptr(api::EncodingError("exif.make: not UTF-8")),
       std::string(UploadPipeline::kUnsendableDetails)},
      {"service", std::make_exception_ptr(api::OrvaleAPIError::http(500, "")),
       api::OrvaleAPIError::http(500, "").what()},
  };
  for (const auto& c : cases) EXPECT_EQ(UploadPipeline::failureDescription(c.error), c.sentence) << c.name;
}

TEST(UploadPipelineExclusions, RecordJoinedWithTheServicesCaptures) {
  PipelineHarness h;
  h.open();
  h.pipeline->cache().merge("conn", {"rec"}, {"recorded.jpg"});
  h.service.reply("GET", "/api/captures", 200, R"({"captures": [
      {"id": "1", "sha256": "ok", "status": "ready", "label": "", "position": 0,
       "photos_local_identifier": "ok.jpg", "photos_cloud_identifier": ""},
      {"id": "2", "sha256": "bad", "status": "failed", "label": "", "position": 1,
       "photos_local_identifier": "bad.jpg", "photos_cloud_identifier": ""},
      {"id": "3", "sha256": "noid", "status": "pending", "label": "", "position": 2,
       "photos_local_identifier": "", "photos_cloud_identifier": ""}]})");

  const auto sets = h.pipeline->exclusionSets(kPipelineTarget, *h.client);
  EXPECT_EQ(sets.sha256s, (std::unordered_set<std::string>{"rec", "ok", "noid"}));
  EXPECT_EQ(sets.localIdentifiers, (std::unordered_set<std::string>{"recorded.jpg", "ok.jpg"}));
  const auto request = h.service.requestsTo("/api/captures").at(0);
  const api::QueryItems expectedQuery{
      {"repository", "Bodleian"}, {"shelfmark", "MS Douce 1"}, {"connection_id", "conn"}};
  EXPECT_EQ(request.query, expectedQuery);

  h.service.inject("/api/captures", orvale::testkit::FakeService::Fault::withStatus(500));
  const auto alone = h.pipeline->exclusionSets(kPipelineTarget, *h.client);
  EXPECT_EQ(alone.sha256s, std::unordered_set<std::string>{"rec"});
  EXPECT_EQ(alone.localIdentifiers, std::unordered_set<std::string>{"recorded.jpg"});
}

}  // namespace
}  // namespace orvale::app
