// The whole "Import media" road in the application: the page asks, the window opens on the day of
// a generated picture folder grouped under two located repositories, one session is filed under a
// catalogued manuscript with a video beside it, and then the other session, which the service
// already holds, is counted as already there. Each import is checked at the service, in the record
// of imported photographs and in the grid.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <set>

#include "orvale/api/client.hpp"
#include "orvale/base/sha256.hpp"
#include "orvale/photos/calendar.hpp"
#include "orvale/testing/fake_captures.hpp"
#include "orvale/testing/fake_catalogue.hpp"
#include "orvale/testing/photo_fixtures.hpp"
#include "triage/imported_cache.hpp"
#include "triage_road.hpp"
#include "ui/asset_cell.hpp"
#include "ui/auxiliary_windows.hpp"
#include "ui/session_header.hpp"
#include "ui/triage_grid.hpp"
#include "ui/triage_menu_buttons.hpp"
#include "ui/triage_window.hpp"

namespace orvale::app {
namespace {

using namespace std::chrono_literals;
using Json = nlohmann::json;

constexpr const char* kMediaRoadConnection = "conn-media";
constexpr const char* kMediaRoadAbbey = "Abbey Library";
constexpr const char* kMediaRoadCathedral = "Cathedral";
constexpr const char* kMediaRoadShelfmark = "MS 1";
constexpr int kMediaRoadSessionSize = 6;

std::set<std::string> mediaRoadDigests(const std::vector<orvale::testkit::FakeCaptures::StoredObject>& objects,
                                       const std::string& prefix) {
  std::set<std::string> digests;
  for (const auto& object : objects)
    if (object.path.starts_with(prefix)) digests.insert(base::sha256Hex(object.bytes));
  return digests;
}

class MediaImportRoad : public e2e::TriageRoad {
 protected:
  void SetUp() override {
    // One day: a session of six photographs at each repository, three without a position and a
    // one-second video, each an hour or more apart.
    writeSession("abbey", 48.1374, 11.5755, 10, abbeyFiles);
    writeSession("cathedral", 50.9413, 6.9583, 13, cathedralFiles);
    for (int i = 0; i < 3; ++i) writePhotograph("loose/IMG_" + std::to_string(i) + ".jpg", 15, i, std::nullopt);
    orvale::testkit::VideoFixture video;
    video.creationTime = "2024-05-01T16:00:00.000000Z";
    videoFile = pictures.path() / "clips" / "walk.mov";
    orvale::testkit::writeVideo(videoFile, video);

    abbey = catalogue.addRepository(kMediaRoadAbbey, "", kMediaRoadConnection);
    catalogue.addManuscript(abbey, "Psalter", kMediaRoadShelfmark, kMediaRoadConnection);
    cathedral = catalogue.addRepository(kMediaRoadCathedral, "", kMediaRoadConnection);
    api::OrvaleClient client(service.baseURL(), api::OrvaleClientSurface::macos,
                             [] { return std::optional<std::string>("seed-token"); });
    client.locateRepository(abbey, kMediaRoadAbbey, 48.1374, 11.5755, kMediaRoadConnection);
    client.locateRepository(cathedral, kMediaRoadCathedral, 50.9413, 6.9583, kMediaRoadConnection);

    // Sent before from another computer: one photograph of the abbey's session and the whole
    // cathedral session.
    heldAbbeyFile = "IMG_2.jpg";
    captures.holdCapture(abbeyFiles.at(heldAbbeyFile), kMediaRoadAbbey, kMediaRoadShelfmark);
    for (const auto& [name, digest] : cathedralFiles) captures.holdCapture(digest, kMediaRoadCathedral, "MS 7");
  }

  void writeSession(const std::string& folderName, double latitude, double longitude, int hour,
                    std::map<std::string, std::string>& digests) {
    for (int i = 0; i < kMediaRoadSessionSize; ++i) {
      const std::string name = "IMG_" + std::to_string(i) + ".jpg";
      // A few metres apart, as photographs taken in one reading room are.
      digests[name] = writePhotograph(folderName + "/" + name, hour, i,
                                      orvale::testkit::GPSPosition{latitude + i * 1e-5, longitude + i * 1e-5});
    }
  }

  // The cell of a display index, brought into view.
  AssetCell* cellAt(std::int64_t displayIndex) {
    const auto bound = [&] { return grid()->boundCell(displayIndex) != nullptr; };
    scrollUnless(bound, [&](const TriageGridRow& row) {
      return row.kind == TriageGridRow::Kind::cells && row.firstDisplayIndex <= displayIndex &&
             displayIndex < row.firstDisplayIndex + row.count;
    });
    gui::waitUntil(bound);
    return grid()->boundCell(displayIndex);
  }

  ImportedCache::Entry record() {
    return ImportedCache(ImportedCache::Options{.directory = folder / "imported"}).read(kMediaRoadConnection);
  }

  orvale::testkit::FakeCatalogue catalogue{service};
  orvale::testkit::FakeCaptures captures{service};
  std::map<std::string, std::string> abbeyFiles, cathedralFiles;  // file name -> SHA-256
  std::string heldAbbeyFile;
  std::filesystem::path videoFile;
  std::string abbey, cathedral;
};

TEST_F(MediaImportRoad, ASessionIsFiledWithAVideoAndAHeldSessionCountsAsAlreadyThere) {
  ApplicationOptions options;
  options.photoFolders.root = pictures.path();
  ASSERT_NO_FATAL_FAILURE(start({{"OrvaleAPIBaseURL", service.baseURL()}}, std::move(options)));
  gui::evaluate(view, "postToken()");
  ASSERT_TRUE(gui::waitUntil([&] { return app->bridge().signedIn().get(); }));
  gui::evaluate(view, std::string("post({type: 'importMedia', connection_id: '") + kMediaRoadConnection +
                          "', target_label: 'Psalter'})");

  // The window opens on the photographs' day, grouped under the two repositories.
  ASSERT_TRUE(gui::waitUntil([&] { return triage() && grid(); }));
  // Tall enough for every session of the day in the screenshots.
  host()->set_default_size(1000, 960);
  ASSERT_TRUE(gui::waitUntil(
      [&] {
        return model().displayedAssets().get().size() == 16 && bucketTitles().size() == 3 && !model().isLoading().get();
      },
      30s))
      << model().displayedAssets().get().size();
  EXPECT_EQ(bucketTitles(), (std::set<std::string>{kMediaRoadAbbey, kMediaRoadCathedral, "Unmatched"}));
  const auto day = photos::Calendar::current().startOfDay(std::chrono::sys_days(std::chrono::year(2024) / 5 / 1) + 12h);
  EXPECT_EQ(model().from().get(), day);
  EXPECT_EQ(triage()->title().get_text(), "Psalter");
  EXPECT_EQ(triage()->hintLabel().get_text(), kNeedsAssignmentHint);
  const auto abbeyIds = shownUnder(kMediaRoadAbbey), cathedralIds = shownUnder(kMediaRoadCathedral);
  ASSERT_EQ(abbeyIds.size(), 6u);
  ASSERT_EQ(cathedralIds.size(), 6u);
  // Laid out across the window's width.
  ASSERT_TRUE(gui::waitUntil([&] { return grid()->layout().columns.count > 1 && !grid()->layout().rows.empty(); }));

  // The abbey's session, filed under the manuscript the assign menu offers "Here", and the video.
  ASSERT_NO_FATAL_FAILURE(selectSessionOf(kMediaRoadAbbey, kMediaRoadSessionSize));
  EXPECT_EQ(model().selection().get(), std::unordered_set<std::string>(abbeyIds.begin(), abbeyIds.end()));
  auto* assign = e2e::findWidget<AssignMenuButton>(triage()->assignMenuSlot());
  ASSERT_NE(assign, nullptr);
  ASSERT_FALSE(assign->description().sections.empty());
  const auto& here = assign->description().sections.front();
  EXPECT_EQ(here.title, "Here");
  ASSERT_EQ(here.entries.size(), 1u);
  EXPECT_EQ(here.entries[0].label, kMediaRoadShelfmark);
  ASSERT_NO_FATAL_FAILURE(choose(*assign, "Here", kMediaRoadShelfmark));
  ASSERT_TRUE(gui::waitUntil([&] { return model().assignment().get().has_value(); }));
  EXPECT_EQ(model().assignment().get()->shelfmark, kMediaRoadShelfmark);
  EXPECT_EQ(triage()->hintLabel().get_text(), "→ Abbey Library MS 1");

  const auto& shown = model().displayedAssets().get();
  const auto video = std::find_if(shown.begin(), shown.end(), [](const auto& asset) { return asset.isVideo; });
  ASSERT_NE(video, shown.end());
  const std::string videoId = video->localIdentifier;
  AssetCell* videoCell = cellAt(video - shown.begin());
  ASSERT_NE(videoCell, nullptr);
  videoCell->tap(clickModifiers(Gdk::ModifierType::CONTROL_MASK));
  EXPECT_EQ(model().selection().get().size(), 7u);
  EXPECT_TRUE(model().selection().get().contains(videoId));
  EXPECT_EQ(triage()->importButton().get_label(), "Import 7 photographs");
  EXPECT_EQ(triage()->phaseLabel().get_text(), "7 selected");
  ASSERT_NO_FATAL_FAILURE(showTop());
  screenshot("media-import-before.png");

  ASSERT_NO_FATAL_FAILURE(importSelection());

  // One registration of the six photographs under the manuscript, without an item.
  const auto batches = service.requestsTo("/api/captures/batch");
  ASSERT_EQ(batches.size(), 1u);
  const Json batch = Json::parse(batches[0].body);
  EXPECT_EQ(batch.at("repository"), kMediaRoadAbbey);
  EXPECT_EQ(batch.at("shelfmark"), kMediaRoadShelfmark);
  EXPECT_EQ(batch.at("item_key"), "");
  EXPECT_EQ(batch.at("connection_id"), kMediaRoadConnection);
  ASSERT_EQ(batch.at("files").size(), 6u);
  std::set<std::string> registeredIds;
  for (std::size_t i = 0; i < 6; ++i) {
    const auto& file = batch.at("files")[i];
    SCOPED_TRACE(file.dump());
    const std::string filename = file.at("filename");
    ASSERT_TRUE(abbeyFiles.contains(filename));
    EXPECT_EQ(file.at("sha256"), abbeyFiles.at(filename));
    EXPECT_EQ(file.at("size_bytes"), std::filesystem::file_size(pictures.path() / "abbey" / filename));
    EXPECT_EQ(file.at("width"), 64);
    EXPECT_EQ(file.at("height"), 48);
    EXPECT_EQ(file.at("position"), static_cast<int>(i));
    EXPECT_EQ(file.at("content_type"), "image/jpeg");
    EXPECT_EQ(file.at("captured_at"), "2024-05-01T10:0" + std::to_string(i) + ":00Z");
    EXPECT_TRUE(file.at("exif").contains("gpsLatitude"));
    EXPECT_EQ(file.at("photos_local_identifier"), abbeyIds[i]);
    registeredIds.insert(file.at("photos_local_identifier").get<std::string>());
  }
  EXPECT_EQ(registeredIds.size(), 6u);

  // One storage PUT per "upload" verdict (all but the held photograph), with the photographs' bytes.
  std::set<std::string> uploaded;
  for (const auto& [name, digest] : abbeyFiles)
    if (name != heldAbbeyFile) uploaded.insert(digest);
  const auto objects = captures.storedObjects();
  EXPECT_EQ(captures.storageUploadsReceived(), 6);
  EXPECT_EQ(mediaRoadDigests(objects, "/storage/captures/"), uploaded);
  EXPECT_EQ(
      std::count_if(objects.begin(), objects.end(), [](auto& o) { return o.path.starts_with("/storage/captures/"); }),
      5);

  // The video: one ingest request, no upload ticket, one file PUT of its bytes.
  const auto ingests = service.requestsTo("/api/import/ingest");
  ASSERT_EQ(ingests.size(), 1u);
  const Json ingest = Json::parse(ingests[0].body);
  EXPECT_FALSE(ingest.contains("item_key"));
  ASSERT_EQ(ingest.at("files").size(), 1u);
  EXPECT_EQ(ingest.at("files")[0].at("filename"), "walk.mov");
  EXPECT_EQ(ingest.at("files")[0].at("sha256"), base::sha256HexOfFile(videoFile));
  EXPECT_EQ(ingest.at("files")[0].at("size_bytes"), std::filesystem::file_size(videoFile));
  EXPECT_TRUE(service.requestsTo("/api/import/upload-url").empty());
  EXPECT_EQ(mediaRoadDigests(objects, "/storage/files/"), std::set<std::string>{base::sha256HexOfFile(videoFile)});

  // The record holds the six photographs, uploaded and duplicate alike, and the video by its
  // identifier alone.
  std::set<std::string> abbeyDigests;
  for (const auto& [name, digest] : abbeyFiles) abbeyDigests.insert(digest);
  EXPECT_EQ(record().sha256s, abbeyDigests);
  std::set<std::string> importedIds(abbeyIds.begin(), abbeyIds.end());
  importedIds.insert(videoId);
  EXPECT_EQ(record().localIdentifiers, importedIds);

  // Five photographs and the video sent, one photograph already there; the grid lets them go.
  EXPECT_EQ(triage()->phaseLabel().get_text(), "Imported 6, 1 already there");
  EXPECT_TRUE(triage()->phaseLabel().has_css_class("triage-good"));
  EXPECT_TRUE(model().selection().get().empty());
  EXPECT_TRUE(shownUnder(kMediaRoadAbbey).empty());
  EXPECT_EQ(model().displayedAssets().get().size(), 9u);
  for (const auto& asset : model().displayedAssets().get()) {
    EXPECT_FALSE(registeredIds.contains(asset.localIdentifier)) << asset.localIdentifier;
    EXPECT_NE(asset.localIdentifier, videoId);
  }
  for (auto* cell : grid()->boundCells()) {
    if (!cell->isBound()) continue;
    EXPECT_FALSE(registeredIds.contains(cell->inputs().asset.localIdentifier));
  }
  EXPECT_EQ(bucketTitles(), (std::set<std::string>{kMediaRoadCathedral, "Unmatched"}));
  ASSERT_NO_FATAL_FAILURE(showTop());
  screenshot("media-import-imported.png");

  // The cathedral's session, which the service holds already: nothing is sent, all is recorded.
  ASSERT_NO_FATAL_FAILURE(selectSessionOf(kMediaRoadCathedral, kMediaRoadSessionSize));
  ASSERT_NO_FATAL_FAILURE(importSelection());
  ASSERT_EQ(service.requestsTo("/api/captures/batch").size(), 2u);
  EXPECT_EQ(Json::parse(service.requestsTo("/api/captures/batch")[1].body).at("files").size(), 6u);
  EXPECT_EQ(captures.storageUploadsReceived(), 6);
  EXPECT_EQ(service.requestsTo("/api/import/ingest").size(), 1u);
  EXPECT_EQ(triage()->phaseLabel().get_text(), "Imported 0, 6 already there");
  EXPECT_TRUE(triage()->phaseLabel().has_css_class("triage-good"));
  EXPECT_FALSE(triage()->phaseLabel().has_css_class("triage-attention"));
  EXPECT_EQ(triage()->phaseLabel().get_style_context()->get_color().to_string(), Gdk::RGBA("#26a269").to_string());
  std::set<std::string> bothDigests = abbeyDigests;
  for (const auto& [name, digest] : cathedralFiles) bothDigests.insert(digest);
  std::set<std::string> bothIds = importedIds;
  bothIds.insert(cathedralIds.begin(), cathedralIds.end());
  EXPECT_EQ(record().sha256s, bothDigests);
  EXPECT_EQ(record().localIdentifiers, bothIds);
  EXPECT_TRUE(shownUnder(kMediaRoadCathedral).empty());
  EXPECT_EQ(model().displayedAssets().get().size(), 3u);
  EXPECT_EQ(bucketTitles(), std::set<std::string>{"Unmatched"});
  ASSERT_NO_FATAL_FAILURE(showTop());
  screenshot("media-import-already-there.png");
}

}  // namespace
}  // namespace orvale::app
