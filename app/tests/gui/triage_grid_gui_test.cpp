// The triage grid and repository list in a window of their own, over the selection model on a
// generated picture folder, with the app's thumbnail loader and rotation service.

#include <gtest/gtest.h>

#include <gtkmm/application.h>
#include <gtkmm/separator.h>
#include <gtkmm/window.h>

#include <unistd.h>

#include <array>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <future>
#include <set>

#include "gui_harness.hpp"
#include "orvale/photos/photo_library.hpp"
#include "orvale/testing/held_decodes.hpp"
#include "orvale/testing/photo_fixtures.hpp"
#include "orvale/testing/quadrant_fixtures.hpp"
#include "platform/timer.hpp"
#include "triage/triage_library.hpp"
#include "ui/triage_grid.hpp"
#include "ui/triage_repository_list.hpp"

namespace orvale::app {
namespace {

namespace fs = std::filesystem;

constexpr const char* kNorthID = "0F1E2D3C4B5A69788796A5B4C3D2E1F0";
constexpr const char* kSouthID = "1F1E2D3C4B5A69788796A5B4C3D2E1F1";
constexpr int kGridPhotographs = 5'000;
constexpr int kSessionLength = 40;

std::string gridExifDate(std::int64_t minutes) {
  const std::time_t when = 1'714'521'600 + minutes * 60;  // 2024-05-01 00:00 UTC
  std::tm utc{};
  gmtime_r(&when, &utc);
  char text[32];
  std::strftime(text, sizeof text, "%Y:%m:%d %H:%M:%S", &utc);
  return text;
}

// 5,000 photographs in sessions of 40 (two minutes apart within a session, an hour between
// sessions): 2,400 near each of two repositories, 199 without a position, and a video of 2:05.
// Every photograph shows red, green, blue and white quadrants, so a turn shows. Generated once
// per machine; every test indexes it afresh and keeps its edits to itself.
const fs::path& gridPictureFolder() {
  static const fs::path folder = [] {
    const fs::path done = fs::temp_directory_path() / "orvale-triage-grid-pictures-v1";
    if (fs::exists(done / ".complete")) return done;
    const fs::path building = done.string() + ".building-" + std::to_string(getpid());
    fs::remove_all(building);
    const auto quadrants = *orvale::testkit::quadrantImage(64, 48, ".jpg");
    std::int64_t minute = 0;
    for (int i = 0; i < kGridPhotographs - 1; ++i) {
      minute += i % kSessionLength == 0 ? 60 : 2;
      orvale::testkit::JpegFixture fixture;
      fixture.dateTimeOriginal = gridExifDate(minute);
      fixture.offsetTimeOriginal = "+00:00";
      const int session = i / kSessionLength;
      if (i < 4'800) {
        const bool north = session % 2 == 0;
        fixture.gps = orvale::testkit::GPSPosition{(north ? 53.5500 : 41.9000) + (i % 7) * 1e-5,
                                                   (north ? 9.9900 : 12.5000) + (i % 5) * 1e-5};
      }
      char name[64];
      std::snprintf(name, sizeof name, "roll-%03d/IMG_%05d.jpg", session, i);
      orvale::testkit::writeFile(building / name, orvale::testkit::withExif(quadrants, fixture));
    }
    orvale::testkit::VideoFixture video;
    video.frames = 125;
    video.framesPerSecond = 1;
    video.creationTime = "2024-05-01T00:30:00.000000Z";
    orvale::testkit::writeVideo(building / "clips" / "walk.mov", video);
    std::ofstream(building / ".complete") << "done";
    std::error_code ignored;
    fs::rename(building, done, ignored);
    if (ignored) fs::remove_all(building);
    return done;
  }();
  return folder;
}

api::CatalogueRepository gridRepository(std::string id, std::string title, std::optional<double> latitude,
                                        std::optional<double> longitude) {
  api::CatalogueRepository repository;
  repository.id = std::move(id);
  repository.title = std::move(title);
  repository.latitude = latitude;
  repository.longitude = longitude;
  return repository;
}

// Every label text under the widget.
void gridLabels(Gtk::Widget& widget, std::vector<std::string>& out) {
  if (auto* label = dynamic_cast<Gtk::Label*>(&widget); label && label->get_visible()) out.push_back(label->get_text());
  for (auto* child = widget.get_first_child(); child; child = child->get_next_sibling()) gridLabels(*child, out);
}

// The pixel of a texture at a fraction of its width and height, as R, G, B.
std::array<int, 3> texturePixel(const Glib::RefPtr<const Gdk::Paintable>& paintable, double fx, double fy) {
  auto* texture = GDK_TEXTURE(const_cast<GdkPaintable*>(paintable->gobj()));
  const int width = gdk_texture_get_width(texture), height = gdk_texture_get_height(texture);
  std::vector<guchar> pixels(static_cast<size_t>(width * height * 4));
  gdk_texture_download(texture, pixels.data(), static_cast<gsize>(width * 4));
  const size_t at = (static_cast<size_t>(fy * height) * width + static_cast<size_t>(fx * width)) * 4;
  // Downloads are in the platform's BGRA order.
  return {pixels[at + 2], pixels[at + 1], pixels[at]};
}

// The library's thumbnails, held until the test lets them go, stopped or not: a decode busy with a
// large file answers a stop only at its next step.
class HeldThumbnails final : public photos::ImageDecoder, public orvale::testkit::HeldDecodes {
 public:
  explicit HeldThumbnails(std::shared_ptr<photos::ImageDecoder> inner) : inner_(std::move(inner)) {}
  std::optional<photos::RGBAImage> thumbnail(const std::string& identifier, int64_t pixelEdge,
                                             std::stop_token stop) override {
    pass(identifier, {});
    return inner_->thumbnail(identifier, pixelEdge, stop);
  }
  std::optional<photos::RGBAImage> fullImage(const std::string& identifier, std::stop_token stop) override {
    return inner_->fullImage(identifier, stop);
  }

 private:
  std::shared_ptr<photos::ImageDecoder> inner_;
};

class TriageGridGui : public ::testing::Test {
 protected:
  // GTK starts once per process, with the first test that runs.
  static void SetUpTestSuite() {
    static auto started = [] {
      auto application = Gtk::Application::create("app.orvale.TriageGridTests", Gio::Application::Flags::NON_UNIQUE);
      return application->register_application() ? application : Glib::RefPtr<Gtk::Application>();
    }();
    app = started;
  }
  void SetUp() override { ASSERT_TRUE(app); }

  // The model over a picture folder, its repositories listed, fetched over the whole of 2024.
  void open(const fs::path& pictures, std::vector<api::CatalogueRepository> repositories, bool fetch = true) {
    library = std::make_unique<photos::FolderPhotoLibrary>(
        photos::PhotoLibraryConfig{.root = pictures,
                                   .indexDatabase = temp.path() / "index.sqlite3",
                                   .edits = {.folder = temp.path() / "edits"},
                                   .videoExportFolder = temp.path() / "exports",
                                   .log = nullptr,
                                   .readerThreads = 4});
    std::shared_ptr<photos::ImageDecoder> decoder = std::make_shared<photos::LibraryImageDecoder>(*library);
    if (holdThumbnails) {
      held = std::make_shared<HeldThumbnails>(std::move(decoder));
      held->hold();
      decoder = held;
    }
    thumbnails = std::make_shared<photos::ThumbnailLoader>(std::move(decoder));
    rotation = std::make_shared<photos::PhotoRotationService>(
        *library, photos::PhotoRotationService::Options{.applicationIdentifier = "app.orvale.TriageGridTests"});
    model = std::make_shared<LibrarySelectionModel>(photos::Date{}, photos::Date{},
                                                    TriageEnvironment{.library = folderTriageLibrary(*library),
                                                                      .calendar = *photos::Calendar::inTimeZone("UTC"),
                                                                      .timer = mainLoopTimer(),
                                                                      .loadExclusions = {}});
    model->applyRepositories(std::move(repositories));
    window = std::make_unique<Gtk::Window>();
    window->set_default_size(760, 640);
    grid = Gtk::make_managed<TriageGrid>(model, thumbnails, rotation);
    list = Gtk::make_managed<TriageRepositoryList>(model);
    auto* column = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL);
    column->append(*grid);
    column->append(*Gtk::make_managed<Gtk::Separator>());
    column->append(*list);
    window->set_child(*column);
    window->present();
    if (fetch) {
      ASSERT_NO_FATAL_FAILURE(refresh());
    }
  }

  void refresh() {
    model->setFrom(gridDate(2024, 1, 1));
    model->setTo(gridDate(2025, 1, 1));
    bool done = false;
    model->refresh([&] { done = true; });
    ASSERT_TRUE(gui::waitUntil([&] { return done; }));
    ASSERT_TRUE(gui::waitForPaint(GTK_WIDGET(window->gobj())));
  }

  static photos::Date gridDate(int y, unsigned m, unsigned d) {
    using namespace std::chrono;
    return photos::Date(sys_days(year(y) / month(m) / day(d)));
  }

  void openGridWindow() {
    ASSERT_NO_FATAL_FAILURE(open(gridPictureFolder(), {gridRepository(kNorthID, "Staatsarchiv Nord", 53.55, 9.99),
                                                       gridRepository(kSouthID, "Biblioteca Sud", 41.90, 12.50)}));
    ASSERT_EQ(model->displayedAssets().get().size(), static_cast<size_t>(kGridPhotographs));
    ASSERT_TRUE(gui::waitUntil([&] { return grid->layout().columns.count == 5; }));
    ASSERT_TRUE(gui::waitForPaint(GTK_WIDGET(grid->gobj())));
  }

  // Scrolls so that the row holding the display index comes into view, and gives its cell once
  // a frame has drawn it bound.
  AssetCell* scrollToCell(std::int64_t displayIndex) {
    const auto& rows = grid->layout().rows;
    for (size_t r = 0; r < rows.size(); ++r) {
      if (rows[r].kind == TriageGridRow::Kind::cells && rows[r].firstDisplayIndex <= displayIndex &&
          displayIndex < rows[r].firstDisplayIndex + rows[r].count) {
        grid->scrollToRow(r);
        break;
      }
    }
    AssetCell* cell = nullptr;
    if (!gui::waitUntil([&] { return (cell = grid->boundCell(displayIndex)) != nullptr; })) return nullptr;
    if (!gui::waitForPaint(GTK_WIDGET(grid->gobj()))) return nullptr;
    return grid->boundCell(displayIndex);
  }

  bool screenshot(const std::string& name) {
    return gui::saveScreenshot(GTK_WIDGET(window->gobj()), gui::artefactsDirectory() / name);
  }

  void TearDown() override {
    if (held) held->letGo();
    window.reset();
    waitForBackgroundWork();
    ASSERT_TRUE(testkit::runPostedWork());
  }

  static inline Glib::RefPtr<Gtk::Application> app;
  orvale::testkit::TemporaryFolder temp;
  std::unique_ptr<photos::FolderPhotoLibrary> library;
  bool holdThumbnails = false;  // set before open()
  std::shared_ptr<HeldThumbnails> held;
  std::shared_ptr<photos::ThumbnailLoader> thumbnails;
  std::shared_ptr<photos::PhotoRotationService> rotation;
  std::shared_ptr<LibrarySelectionModel> model;
  std::unique_ptr<Gtk::Window> window;
  TriageGrid* grid = nullptr;
  TriageRepositoryList* list = nullptr;
};

TEST_F(TriageGridGui, FiveThousandPhotographsScrollUnderAPinnedHeaderWithWidgetsOnlyNearTheViewport) {
  ASSERT_NO_FATAL_FAILURE(openGridWindow());
  ASSERT_TRUE(gui::waitUntil([&] { return grid->boundHeaders().size() >= 2 && !grid->boundCells().empty(); }));
  ASSERT_TRUE(gui::waitUntil([&] {
    auto cells = grid->boundCells();
    return grid->loadingCellCount() > 0 &&
           std::all_of(cells.begin(), cells.end(), [](auto* c) { return !c->isNearViewport() || c->hasThumbnail(); });
  }));
  EXPECT_TRUE(screenshot("triage-grid-two-repositories.png"));
  // A tile is edge by edge whatever its column's width (here about 139) or its texture's size (twice the edge).
  const int edge = static_cast<int>(model->thumbnailEdge().get());
  int tiles = 0;
  for (auto* cell : grid->boundCells()) {
    if (!cell->get_mapped() || !cell->hasThumbnail()) continue;
    ++tiles;
    EXPECT_EQ(cell->get_width(), edge) << cell->inputs().displayIndex;
    EXPECT_EQ(cell->get_height(), edge) << cell->inputs().displayIndex;
  }
  EXPECT_GE(tiles, 10);

  // Two buckets and the unmatched ones show: the first session of a bucket names it.
  const auto headers = grid->boundHeaders();
  const auto* first = *std::min_element(headers.begin(), headers.end(), [](auto* a, auto* b) {
    return a->section().displayRange.lowerBound < b->section().displayRange.lowerBound;
  });
  EXPECT_TRUE(first->title().get_visible());
  EXPECT_TRUE(
      std::set<std::string>({"Staatsarchiv Nord", "Biblioteca Sud", "Unmatched"}).contains(first->title().get_text()));
  EXPECT_EQ(first->label().get_text(), "Session 1 \u2014 40 photographs");
  EXPECT_TRUE(first->span().get_visible());
  EXPECT_EQ(grid->pinnedHeader(), nullptr);  // nothing is pinned at the top

  const auto totalRows = grid->layout().rows.size();
  EXPECT_EQ(grid->layout().columns.count, 5);
  EXPECT_GT(totalRows, 1'000u);
  // The list keeps a window of rows bound around the viewport; only those near it load pictures.
  EXPECT_LT(grid->boundRowCount(), 250u);
  EXPECT_LE(grid->loadingCellCount(), 120u);
  EXPECT_GE(grid->loadingCellCount(), 20u);

  // Scrolling down pins the header of the section under the top edge, and changes it.
  auto adjustment = grid->scroller().get_vadjustment();
  std::set<std::string> pinned;
  for (double fraction : {0.25, 0.5, 0.9}) {
    adjustment->set_value((adjustment->get_upper() - adjustment->get_page_size()) * fraction);
    // The header pinned for the last place stays until the frame that reads the rows' new places.
    ASSERT_TRUE(gui::waitForPaint(GTK_WIDGET(grid->gobj()))) << fraction;
    ASSERT_TRUE(gui::waitUntil([&] { return grid->pinnedHeader() != nullptr; })) << fraction;
    pinned.insert(grid->pinnedHeader()->section().id);
    EXPECT_LT(grid->boundRowCount(), 250u) << fraction;
    EXPECT_LE(grid->loadingCellCount(), 120u) << fraction;
  }
  EXPECT_EQ(pinned.size(), 3u);
  EXPECT_TRUE(screenshot("triage-grid-pinned-header.png"));
  adjustment->set_value(0);
  ASSERT_TRUE(gui::waitUntil([&] { return grid->pinnedHeader() == nullptr; }));
}

TEST_F(TriageGridGui, ClicksSelectAsTheModelSaysAndASelectionEnablesLocating) {
  ASSERT_NO_FATAL_FAILURE(openGridWindow());
  ASSERT_TRUE(gui::waitUntil([&] { return grid->boundCell(7) != nullptr; }));
  ASSERT_EQ(list->rows().size(), 2u);
  for (const auto& row : list->rows()) EXPECT_FALSE(row.action->get_sensitive());
  EXPECT_EQ(list->rows()[0].action->get_label(), "Move here");

  const auto id = [&](std::int64_t i) {
    return model->displayedAssets().get()[static_cast<size_t>(i)].localIdentifier;
  };
  grid->boundCell(2)->tap(clickModifiers(Gdk::ModifierType(0)));
  EXPECT_EQ(model->selection().get(), std::unordered_set<std::string>{id(2)});
  grid->boundCell(6)->tap(clickModifiers(Gdk::ModifierType::SHIFT_MASK));
  EXPECT_EQ(model->selection().get(), (std::unordered_set<std::string>{id(2), id(3), id(4), id(5), id(6)}));
  grid->boundCell(4)->tap(clickModifiers(Gdk::ModifierType::CONTROL_MASK));
  EXPECT_EQ(model->selection().get(), (std::unordered_set<std::string>{id(2), id(3), id(5), id(6)}));
  ASSERT_TRUE(gui::waitUntil([&] {
    auto cells = grid->boundCells();
    return std::all_of(cells.begin(), cells.end(), [](auto* c) { return !c->isNearViewport() || c->hasThumbnail(); });
  }));
  ASSERT_TRUE(gui::waitForPaint(GTK_WIDGET(grid->gobj())));
  EXPECT_TRUE(grid->boundCell(3)->showsCheck());
  EXPECT_FALSE(grid->boundCell(4)->showsCheck());
  for (const auto& row : list->rows()) EXPECT_TRUE(row.action->get_sensitive());
  EXPECT_TRUE(screenshot("triage-grid-selected-cells.png"));

  // "Select session" replaces the selection with its session.
  auto headers = grid->boundHeaders();
  auto* second = *std::find_if(headers.begin(), headers.end(),
                               [](auto* h) { return h->section().displayRange.lowerBound == kSessionLength; });
  second->selectButton().activate();  // a button clicks a moment after it is activated
  EXPECT_TRUE(gui::waitUntil([&] { return model->selection().get().size() == static_cast<size_t>(kSessionLength); }));
  EXPECT_TRUE(model->selection().get().contains(id(kSessionLength)));
  EXPECT_FALSE(model->selection().get().contains(id(2)));
  ASSERT_TRUE(gui::waitForPaint(GTK_WIDGET(grid->gobj())));
  EXPECT_FALSE(grid->boundCell(2)->showsCheck());
}

TEST_F(TriageGridGui, StartASessionHereSplitsTheSessionAndMergingJoinsItAgain) {
  ASSERT_NO_FATAL_FAILURE(openGridWindow());
  ASSERT_TRUE(gui::waitUntil([&] { return grid->boundCell(12) != nullptr; }));
  const auto sections = model->displaySections().get().size();
  auto* cell = grid->boundCell(12);
  EXPECT_FALSE(cell->inputs().canMerge);
  EXPECT_TRUE(cell->activate_action("cell.start-session"));
  ASSERT_EQ(model->displaySections().get().size(), sections + 1);
  EXPECT_EQ(model->displaySections().get()[1].displayRange, (photos::IndexRange{12, kSessionLength}));
  ASSERT_TRUE(gui::waitUntil([&] { return grid->boundCell(12) && grid->boundCell(12)->inputs().canMerge; }));

  // The new session has its own header, and its first cell offers merging.
  std::vector<std::string> labels;
  gridLabels(*grid, labels);
  EXPECT_NE(std::find(labels.begin(), labels.end(), "Session 2 \u2014 28 photographs"), labels.end());
  const auto menu = grid->boundCell(12)->contextMenu();
  ASSERT_EQ(menu->get_n_items(), 2);  // two sections: the session entries, then rotation
  EXPECT_EQ(menu->get_item_link(0, Gio::MenuModel::Link::SECTION)->get_n_items(), 2);

  EXPECT_TRUE(grid->boundCell(12)->activate_action("cell.merge-session"));
  EXPECT_EQ(model->displaySections().get().size(), sections);
}

TEST_F(TriageGridGui, RotatingAPhotographTurnsItsThumbnail) {
  ASSERT_NO_FATAL_FAILURE(openGridWindow());
  ASSERT_TRUE(gui::waitUntil([&] { return grid->boundCell(0) && grid->boundCell(0)->hasThumbnail(); }));
  const auto before = texturePixel(grid->boundCell(0)->thumbnail(), 0.25, 0.25);
  EXPECT_GT(before[0], 200);  // red at the top left
  EXPECT_LT(before[2], 60);
  const auto token = model->thumbnailRefreshToken().get();

  EXPECT_TRUE(grid->boundCell(0)->activate_action("cell.rotate"));
  ASSERT_TRUE(gui::waitUntil([&] {
    auto* cell = grid->boundCell(0);
    return cell && cell->hasThumbnail() && texturePixel(cell->thumbnail(), 0.25, 0.25)[2] > 200;
  }));  // blue, from the bottom left, now at the top left
  EXPECT_NE(model->thumbnailRefreshToken().get(), token);
  EXPECT_NE(model->statusMessage().get(), std::optional<std::string>("Could not rotate the photograph."));
  // Its neighbour was not turned.
  EXPECT_GT(texturePixel(grid->boundCell(1)->thumbnail(), 0.25, 0.25)[0], 200);
}

TEST_F(TriageGridGui, AVideoCellShowsItsDurationAndOffersNoRotation) {
  ASSERT_NO_FATAL_FAILURE(openGridWindow());
  const auto& displayed = model->displayedAssets().get();
  const auto video = std::find_if(displayed.begin(), displayed.end(), [](const auto& a) { return a.isVideo; });
  ASSERT_NE(video, displayed.end());
  auto* cell = scrollToCell(video - displayed.begin());
  ASSERT_NE(cell, nullptr);
  EXPECT_TRUE(cell->showsVideoBadge());
  EXPECT_EQ(cell->videoText().get_text(), "2:05");
  const auto menu = cell->contextMenu();
  ASSERT_EQ(menu->get_n_items(), 1);  // no separator, no rotation
  const auto token = model->thumbnailRefreshToken().get();
  cell->activate_action("cell.rotate");
  gui::settle(std::chrono::milliseconds(300));
  EXPECT_EQ(model->thumbnailRefreshToken().get(), token);
  ASSERT_TRUE(gui::waitUntil([&] { return grid->boundCell(video - displayed.begin())->hasThumbnail(); }));
  EXPECT_TRUE(screenshot("triage-grid-video.png"));
}

// As the window's grid goes when a folder is chosen: the grid goes, then the window lets go of its
// loader and rotation service, while the cells' loads may still be inside the loader.
TEST_F(TriageGridGui, AGridThatGoesLeavesItsLoaderToTheLoadsStillInsideIt) {
  const fs::path pictures = temp.path() / "Pictures";
  for (int i = 0; i < 3; ++i) {
    orvale::testkit::JpegFixture fixture;
    fixture.dateTimeOriginal = gridExifDate(i * 2);
    fixture.offsetTimeOriginal = "+00:00";
    orvale::testkit::writeJpeg(pictures / ("IMG_" + std::to_string(i) + ".jpg"), fixture);
  }
  holdThumbnails = true;
  ASSERT_NO_FATAL_FAILURE(open(pictures, {}));
  ASSERT_EQ(model->displayedAssets().get().size(), 3u);
  ASSERT_TRUE(gui::waitUntil([&] { return held->running() > 0; }));

  const std::weak_ptr<photos::ThumbnailLoader> loader = thumbnails;
  window->unset_child();
  grid = nullptr;
  list = nullptr;
  rotation.reset();
  // On a thread of its own: a loader destroyed under the loads would wait for them.
  auto going = std::async(std::launch::async, [&] { thumbnails.reset(); });
  const bool letGoAtOnce = going.wait_for(gui::kHangGuard) == std::future_status::ready;
  const bool stillThere = !loader.expired();
  held->letGo();
  EXPECT_TRUE(letGoAtOnce) << "letting go of the loader waited for its loads";
  EXPECT_TRUE(stillThere) << "the loader went while a load was inside it";
  EXPECT_TRUE(gui::waitUntil([&] { return loader.expired(); })) << "the loads kept the loader after they ended";
}

TEST_F(TriageGridGui, NothingBeforeTheFirstFetchThenTheEmptyStateWithItsHint) {
  const fs::path empty = temp.path() / "Empty";
  fs::create_directories(empty);
  ASSERT_NO_FATAL_FAILURE(open(empty, {gridRepository(kNorthID, "Staatsarchiv Nord", 53.55, 9.99)}, false));
  ASSERT_TRUE(gui::waitForPaint(GTK_WIDGET(window->gobj())));
  EXPECT_FALSE(grid->emptyState().get_visible());
  EXPECT_FALSE(grid->scroller().get_visible());

  ASSERT_NO_FATAL_FAILURE(refresh());
  EXPECT_TRUE(grid->emptyState().get_visible());
  EXPECT_EQ(grid->emptyHint().get_text(), "Widen the time window, or everything here may already be imported.");
  model->setHidesUnmatched(true);
  EXPECT_EQ(grid->emptyHint().get_text(),
            "Nothing here falls within the radius of a located repository. Widen the radius or turn off "
            "\u201cLocated only\u201d.");
  // A located repository that matched nothing after a fetch is a warning.
  ASSERT_EQ(list->rows().size(), 1u);
  EXPECT_EQ(list->rows()[0].detail->get_text(), "53.55000, 9.99000 \u00b7 0 matched");
  EXPECT_TRUE(list->rows()[0].detail->has_css_class("triage-warning"));
  EXPECT_TRUE(screenshot("triage-grid-empty.png"));
}

TEST_F(TriageGridGui, ALongRepositoryListScrollsInsideItsBoundedHeight) {
  const fs::path empty = temp.path() / "Empty";
  fs::create_directories(empty);
  std::vector<api::CatalogueRepository> repositories;
  for (int i = 0; i < 40; ++i) {
    char id[40];
    std::snprintf(id, sizeof id, "%032d", i + 1);
    repositories.push_back(i % 3 == 0
                               ? gridRepository(id, "Archive <b>" + std::to_string(i) + "</b>", std::nullopt, 7.0)
                               : gridRepository(id, "Archive " + std::to_string(i), 40.0 + i, 7.0));
  }
  ASSERT_NO_FATAL_FAILURE(open(empty, repositories, false));
  ASSERT_EQ(list->rows().size(), 40u);
  // A latitude without a longitude is no location; titles are plain text.
  EXPECT_EQ(list->rows()[0].title->get_text(), "Archive <b>0</b>");
  EXPECT_EQ(list->rows()[0].detail->get_text(), "no location \u2014 its photographs cannot be matched");
  EXPECT_EQ(list->rows()[0].action->get_label(), "Locate here");
  EXPECT_EQ(list->rows()[1].detail->get_text(), "41.00000, 7.00000 \u00b7 0 matched");
  EXPECT_FALSE(list->rows()[1].detail->has_css_class("triage-warning"));  // nothing fetched yet

  ASSERT_TRUE(gui::waitForPaint(GTK_WIDGET(list->gobj())));
  EXPECT_LE(list->get_height(), TriageRepositoryList::kMaxHeight + 2);
  const auto adjustment = list->get_vadjustment();
  EXPECT_GT(adjustment->get_upper(), adjustment->get_page_size() * 3);
  adjustment->set_value(adjustment->get_upper() - adjustment->get_page_size());
  ASSERT_TRUE(gui::waitForPaint(GTK_WIDGET(list->gobj())));
  EXPECT_GT(adjustment->get_value(), 0);
  EXPECT_TRUE(screenshot("triage-repository-list.png"));

  model->applyRepositories({});
  EXPECT_FALSE(list->get_visible());
}

}  // namespace
}  // namespace orvale::app
