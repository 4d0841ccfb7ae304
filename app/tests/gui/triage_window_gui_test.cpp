// The "Import media" window in the application, from the page's request to an import, against
// the fake service's catalogue and capture endpoints and a generated picture folder.

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <optional>
#include <unordered_set>

#include "application_fixture.hpp"
#include "orvale/photos/calendar.hpp"
#include "orvale/testing/fake_captures.hpp"
#include "orvale/testing/fake_catalogue.hpp"
#include "orvale/testing/photo_fixtures.hpp"
#include "platform/settings_store.hpp"
#include "ui/auxiliary_windows.hpp"
#include "ui/triage_grid.hpp"
#include "ui/triage_window.hpp"

namespace orvale::app {
namespace {

using namespace std::chrono_literals;

// 2024-05-01 (UTC) at these minutes after 10:00: three sessions 10 minutes apart, one an hour apart.
constexpr int kTriageGuiMinutes[] = {0, 1, 30, 31, 90};

// What a click does, now: GTK's own activation waits for a press animation that an unmapped
// popover's buttons never play. A disabled button takes no clicks.
void clickTriageButton(Gtk::Button& button) {
  ASSERT_TRUE(button.get_sensitive()) << button.get_label();
  g_signal_emit_by_name(button.gobj(), "clicked");
}

class TriageWindowGui : public gui::ApplicationFixture {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/orvale-triage-gui-XXXXXX";
    pictures = mkdtemp(pattern);
    for (int minutes : kTriageGuiMinutes)
      photograph("IMG_" + std::to_string(minutes) + ".jpg", 10 + minutes / 60, minutes % 60);
  }
  // A photograph taken on 2024-05-01 (UTC) at the hour and minute.
  void photograph(const std::string& name, int hour, int minute) {
    orvale::testkit::JpegFixture fixture;
    char taken[32];
    std::snprintf(taken, sizeof taken, "2024:05:01 %02d:%02d:00", hour, minute);
    fixture.dateTimeOriginal = taken;
    fixture.offsetTimeOriginal = "+00:00";
    orvale::testkit::writeJpeg(pictures / name, fixture);
  }
  // Opens the window for Abbey on the picture folder and waits until its grid shows `count`
  // photographs.
  void openGrid(std::size_t count, TriageGrid*& grid) {
    catalogue.addRepository("Abbey", "", "conn");
    ASSERT_NO_FATAL_FAILURE(openFor(pictures));
    ASSERT_TRUE(gui::waitUntil([&] { return page() == "full" && model().displayedAssets().get().size() == count; }))
        << page();
    grid = dynamic_cast<TriageGrid*>(triage()->gridSlot().get_first_child());
    ASSERT_NE(grid, nullptr);
  }
  void TearDown() override {
    ApplicationFixture::TearDown();
    std::filesystem::remove_all(pictures);
  }

  // Starts the application on `root` and posts the page's request for Abbey, MS 1.
  void openFor(const std::filesystem::path& root, const std::filesystem::path& record = {}) {
    ApplicationOptions options;
    options.photoFolders.root = root;
    options.photoFolders.importedRecord = record;
    ASSERT_NO_FATAL_FAILURE(start({{"OrvaleAPIBaseURL", service.baseURL()}}, std::move(options)));
    app->bridge().auth()->adopt("triage-gui-token-0123456789", 4102444800000.0);
    gui::evaluate(view,
                  "window.webkit.messageHandlers.orvale.postMessage({type: 'importMedia', connection_id: 'conn', "
                  "target_label: 'Psalter', repository: 'Abbey', shelfmark: 'MS 1'})");
    ASSERT_TRUE(gui::waitUntil([&] { return triage() != nullptr; }));
  }

  TriageHostWindow* host() { return dynamic_cast<TriageHostWindow*>(app->auxiliaryWindow("triage")); }
  TriageWindow* triage() { return host() ? host()->triageWindow() : nullptr; }
  LibrarySelectionModel& model() { return triage()->windowModel().model(); }
  std::string page() { return triage()->pages().get_visible_child_name(); }

  orvale::testkit::FakeCatalogue catalogue{service};
  orvale::testkit::FakeCaptures captures{service};
  std::filesystem::path pictures;
};

TEST_F(TriageWindowGui, ARequestOpensThePhotographsDayAndImports) {
  catalogue.addRepository("Abbey", "", "conn");
  ASSERT_NO_FATAL_FAILURE(openFor(pictures));
  ASSERT_TRUE(gui::waitUntil([&] { return page() == "full" && model().displayedAssets().get().size() == 5; }))
      << page();
  auto& window = *triage();
  const auto day = photos::Calendar::current().startOfDay(std::chrono::sys_days(std::chrono::year(2024) / 5 / 1) + 10h);
  EXPECT_EQ(model().from().get(), day);
  EXPECT_EQ(window.timeWindow().fromField().text(), calendarDateText(day));
  EXPECT_EQ(window.title().get_text(), "Psalter");
  EXPECT_EQ(window.inWindowLabel().get_text(), "5 in window");

  // Dragging Gap regroups at once: 10 minutes cut three sessions, 60 minutes one.
  EXPECT_EQ(window.gapCaptionLabel().get_text(), "10 min");
  EXPECT_EQ(window.radiusCaptionLabel().get_text(), "0.10 km");
  const std::string threeSessions = window.statusLine().get_text();
  window.gapSlider().set_value(60.4);
  EXPECT_EQ(window.gapCaptionLabel().get_text(), "60 min");
  EXPECT_EQ(model().gapMinutes().get(), 60.4);
  EXPECT_NE(std::string(window.statusLine().get_text()), threeSessions);
  EXPECT_FALSE(window.statusLine().get_text().empty());

  // The Import number follows the selection.
  EXPECT_EQ(window.importButton().get_label(), "Import 0 photographs");
  EXPECT_FALSE(window.importButton().get_sensitive());
  clickTriageButton(window.selectAllButton());
  EXPECT_EQ(window.importButton().get_label(), "Import 5 photographs");
  EXPECT_EQ(window.phaseLabel().get_text(), "5 selected");
  EXPECT_TRUE(window.importButton().get_sensitive());
  clickTriageButton(window.deselectButton());
  EXPECT_EQ(window.importButton().get_label(), "Import 0 photographs");
  EXPECT_FALSE(window.deselectButton().get_sensitive());

  clickTriageButton(window.selectAllButton());
  EXPECT_TRUE(gui::saveScreenshot(GTK_WIDGET(host()->gobj()), gui::artefactsDirectory() / "triage-full.png"));

  // The import hides what it sent once the window has been fetched again.
  clickTriageButton(window.importButton());
  EXPECT_FALSE(window.importButton().get_sensitive());
  ASSERT_TRUE(gui::waitUntil([&] { return !window.windowModel().importing().get(); }));
  EXPECT_EQ(window.phaseLabel().get_text(), "Imported 5");
  EXPECT_TRUE(window.phaseLabel().has_css_class("triage-good"));
  EXPECT_EQ(window.inWindowLabel().get_text(), "0 in window");
  EXPECT_EQ(window.importButton().get_label(), "Import 0 photographs");
  EXPECT_TRUE(gui::saveScreenshot(GTK_WIDGET(host()->gobj()), gui::artefactsDirectory() / "triage-imported.png"));

  // Two presets in quick succession fetch once, after the debounce.
  int fetches = 0;
  auto counting = model().isLoading().changed().connect([&](bool loading) { fetches += loading; });
  clickTriageButton(window.timeWindow().presetItem(TimeWindowPreset::yesterday));
  clickTriageButton(window.timeWindow().presetItem(TimeWindowPreset::last7Days));
  EXPECT_EQ(fetches, 0) << "a preset fetched before the debounce";
  ASSERT_TRUE(gui::waitUntil([&] { return fetches == 1 && !model().isLoading().get(); }));
  gui::settle(600ms);
  EXPECT_EQ(fetches, 1);
  counting.disconnect();
}

// An import hides every photograph of the day, so the grid shows its empty state; an older
// photograph that a wider window then brings in opens its session's row in the first slot, in
// as many columns as the grid's width holds.
TEST_F(TriageWindowGui, APhotographBroughtInAfterAnImportStandsFirstInItsRow) {
  orvale::testkit::JpegFixture older;
  older.dateTimeOriginal = "2024:04:28 12:00:00";
  older.offsetTimeOriginal = "+00:00";
  orvale::testkit::writeJpeg(pictures / "IMG_older.jpg", older);
  TriageGrid* grid = nullptr;
  ASSERT_NO_FATAL_FAILURE(openGrid(5, grid));
  auto& window = *triage();
  // Wider than the window's content needs, so that no text of the import widens it: the grid is
  // allocated the same width before and after.
  host()->set_size_request(1240, 760);
  // Laid out for that width: the grid keeps 16 px clear on each side.
  const auto laidOutForWidth = [&] {
    return grid->layout().columns ==
           triageGridColumns(model().thumbnailEdge().get(), grid->scroller().get_width() - 2 * 16.0);
  };
  ASSERT_TRUE(gui::waitUntil(
      [&] { return grid->scroller().get_width() >= 1200 && laidOutForWidth() && grid->boundCell(4); }, 20s))
      << grid->scroller().get_width() << " columns " << grid->layout().columns.count << " want "
      << triageGridColumns(model().thumbnailEdge().get(), grid->scroller().get_width() - 2 * 16.0).count << " bound "
      << (grid->boundCell(4) != nullptr);
  const int width = grid->scroller().get_width();
  const auto columnsBefore = grid->layout().columns;
  clickTriageButton(window.selectAllButton());
  clickTriageButton(window.importButton());
  ASSERT_TRUE(gui::waitUntil([&] { return !window.windowModel().importing().get(); }));
  ASSERT_EQ(window.phaseLabel().get_text(), "Imported 5");
  ASSERT_TRUE(model().displayedAssets().get().empty());

  // What edits of the two fields do: the window starts a week earlier and still ends where it did.
  const auto to = model().to().get();
  model().setFrom(model().from().get() - std::chrono::days(7));
  model().userEditedFrom();
  model().setTo(to);
  model().userEditedTo();
  ASSERT_TRUE(
      gui::waitUntil([&] { return model().displayedAssets().get().size() == 1 && !model().isLoading().get(); }));
  ASSERT_TRUE(gui::waitUntil([&] {
    auto* cell = grid->boundCell(0);
    return cell && cell->get_mapped() && cell->hasThumbnail();
  }));
  auto* cell = grid->boundCell(0);
  ASSERT_EQ(grid->scroller().get_width(), width);
  // The columns of the width the grid had and has again, not the one column of a grid with none.
  const auto columns = grid->layout().columns;
  EXPECT_EQ(columns, columnsBefore);
  EXPECT_GT(columns.count, 1);
  EXPECT_TRUE(laidOutForWidth());
  // The grid's padding, then the first column.
  double x = 0, y = 0;
  ASSERT_TRUE(cell->translate_coordinates(grid->scroller(), 0, 0, x, y));
  const double padding = (width - (columns.width * columns.count + kTriageGridSpacing * (columns.count - 1))) / 2;
  EXPECT_LT(x, padding + columns.width) << "the photograph stands in column "
                                        << 1 + static_cast<int>((x - padding) / (columns.width + kTriageGridSpacing));
  EXPECT_TRUE(gui::saveScreenshot(GTK_WIDGET(host()->gobj()), gui::artefactsDirectory() / "triage-after-import.png"));
}

// Tests run as root, whom no mode stops: the record's folder cannot be made under a file.
TEST_F(TriageWindowGui, AnUnwritableRecordKeepsSayingWhyImportIsDisabled) {
  struct Blocker {
    std::filesystem::path file;
    ~Blocker() {
      std::error_code ignored;
      std::filesystem::remove(file, ignored);
    }
  } blocker{pictures.string() + "-not-a-folder"};
  std::ofstream(blocker.file) << "a file where the record's parent folder belongs";
  ASSERT_NO_FATAL_FAILURE(openFor(pictures, blocker.file / "imported"));
  ASSERT_TRUE(gui::waitUntil([&] { return page() == "full" && model().displayedAssets().get().size() == 5; }))
      << page();
  auto& window = *triage();
  const std::string reason = TriageWindowModel::kRecordUnwritable;
  ASSERT_TRUE(gui::waitUntil([&] { return std::string(window.statusLine().get_text()) == reason; }))
      << window.statusLine().get_text();
  clickTriageButton(window.selectAllButton());
  EXPECT_FALSE(window.importButton().get_sensitive());

  // Regrouped at once by a new gap, then fetched again for a wider window: the reason stays.
  window.gapSlider().set_value(60.4);
  EXPECT_EQ(std::string(window.statusLine().get_text()), reason);
  int fetches = 0;
  auto counting = model().isLoading().changed().connect([&](bool loading) { fetches += loading; });
  // What an edit of To's field does: the window ends a day later.
  model().setTo(model().to().get() + 24h);
  model().userEditedTo();
  ASSERT_TRUE(gui::waitUntil([&] { return fetches == 1 && !model().isLoading().get(); }));
  counting.disconnect();
  EXPECT_EQ(model().displayedAssets().get().size(), 5u);
  EXPECT_EQ(std::string(window.statusLine().get_text()), reason);
  EXPECT_TRUE(window.statusLine().is_visible());
  EXPECT_FALSE(window.importButton().get_sensitive());
  EXPECT_TRUE(
      gui::saveScreenshot(GTK_WIDGET(host()->gobj()), gui::artefactsDirectory() / "triage-record-unwritable.png"));
}

// Turns the main loop until the widget has seen `count` more frames: the grid reads its rows'
// places at the frame after they moved.
void waitForFrames(Gtk::Widget& widget, int count) {
  int frames = 0;
  widget.add_tick_callback([&frames, count](const Glib::RefPtr<Gdk::FrameClock>&) { return ++frames < count; });
  ASSERT_TRUE(gui::waitUntil([&] { return frames >= count; }));
}

// A widget's border box in the grid's scrolling area.
graphene_rect_t boundsInScroller(Gtk::Widget& widget, TriageGrid& grid) {
  graphene_rect_t bounds{};
  EXPECT_TRUE(gtk_widget_compute_bounds(widget.gobj(), GTK_WIDGET(grid.scroller().gobj()), &bounds));
  return bounds;
}

// How often each session's header can be read in the viewport: the pinned one, and every row's
// own that shows outside what the pinned one covers; and where each stands, for a failure.
struct ShownHeaders {
  std::map<std::string, int> counts;
  std::string places;
};
ShownHeaders headersShown(TriageGrid& grid) {
  const double page = grid.scroller().get_height();
  ShownHeaders shown;
  const auto place = [&](const char* what, const SessionHeader& header, const graphene_rect_t& bounds) {
    shown.places += std::string(what) + " " + header.section().id + " at " + std::to_string(bounds.origin.y) + "+" +
                    std::to_string(bounds.size.height) + "; ";
  };
  std::optional<graphene_rect_t> pinned;
  if (auto* header = grid.pinnedHeader(); header && header->get_mapped()) {
    pinned = boundsInScroller(*header, grid);
    ++shown.counts[header->section().id];
    place("pinned", *header, *pinned);
  }
  for (auto* header : grid.boundHeaders()) {
    if (!header->get_mapped()) continue;
    const auto bounds = boundsInScroller(*header, grid);
    const double top = std::max(0.0, double(bounds.origin.y));
    const double bottom = std::min(page, double(bounds.origin.y + bounds.size.height));
    if (bottom <= top) continue;
    place("row's", *header, bounds);
    if (pinned && top >= pinned->origin.y && bottom <= pinned->origin.y + pinned->size.height) continue;
    ++shown.counts[header->section().id];
  }
  return shown;
}

// After an import has taken rows out of the grid, scrolling shows each session's header once:
// never the pinned one as well as the row's own, whether the row's header stands whole just
// below the top edge or is going under it.
TEST_F(TriageWindowGui, ScrollingAfterAnImportShowsEachSessionsHeaderOnce) {
  // Two long sessions after the day's three short ones.
  for (int minutes = 0; minutes < 60; ++minutes)
    photograph("IMG_long_" + std::to_string(minutes) + ".jpg", 13 + 2 * (minutes / 30), minutes % 30);
  TriageGrid* grid = nullptr;
  ASSERT_NO_FATAL_FAILURE(openGrid(65, grid));
  auto& window = *triage();
  std::unordered_set<std::string> shortSessions;
  for (std::size_t i = 0; i < 5; ++i) shortSessions.insert(model().displayedAssets().get()[i].localIdentifier);
  model().setSelection(shortSessions);
  clickTriageButton(window.importButton());
  ASSERT_TRUE(gui::waitUntil([&] { return !window.windowModel().importing().get(); }));
  ASSERT_EQ(window.phaseLabel().get_text(), "Imported 5");
  ASSERT_EQ(model().displaySections().get().size(), 2u);
  ASSERT_TRUE(gui::waitUntil([&] { return grid->boundHeaders().size() >= 1 && grid->boundCell(0); }));
  auto adjustment = grid->scroller().get_vadjustment();
  // The rows from before the import are bound too: the range holds once the new rows are laid out.
  ASSERT_TRUE(gui::waitUntil([&] { return adjustment->get_upper() - adjustment->get_page_size() > 200; }))
      << "the grid must scroll: " << adjustment->get_upper() - adjustment->get_page_size();
  ASSERT_EQ(adjustment->get_value(), 0);
  const auto headerOf = [&](std::size_t section) {
    SessionHeader* found = nullptr;
    for (auto* header : grid->boundHeaders())
      if (header->get_mapped() && header->section().id == model().displaySections().get()[section].id) found = header;
    return found;
  };
  // The row of a session's header in the grid's rows as they are now: the rows are laid out anew
  // whenever the grid's width changes, so a row number found earlier may name another row.
  const auto headerRow = [&](std::size_t section) {
    const auto& rows = grid->layout().rows;
    std::size_t seen = 0;
    for (std::size_t r = 0; r < rows.size(); ++r)
      if (rows[r].kind == TriageGridRow::Kind::header && seen++ == section) return r;
    return rows.size();
  };
  // Where a session's header stands in the list, once its row has its place. After a scroll the
  // list may move its rows for some frames while it measures them, and take a header that was in
  // view out of it again: the header counts once it is still in view three frames after it was
  // looked for, and its row is scrolled to again until then.
  const auto placeOf = [&](std::size_t section, double& at, double& height) {
    SessionHeader* header = nullptr;
    ASSERT_TRUE(gui::waitUntil([&] {
      if (!headerOf(section)) grid->scrollToRow(headerRow(section));
      waitForFrames(*grid, 3);
      header = headerOf(section);
      return header != nullptr;
    })) << section;
    at = adjustment->get_value() + boundsInScroller(*header, *grid).origin.y;
    height = header->get_height();
  };
  double firstAt = 0, secondAt = 0, height = 0;
  ASSERT_NO_FATAL_FAILURE(placeOf(0, firstAt, height));
  ASSERT_LT(headerRow(1), grid->layout().rows.size()) << "a second session";
  ASSERT_NO_FATAL_FAILURE(placeOf(1, secondAt, height));

  const struct {
    const char* name;
    double value;
  } offsets[] = {
      {"a pixel down", 1},
      {"the first header going under the edge", firstAt + height / 2},
      {"the first session's cells", secondAt / 2},
      {"the second header whole just below the edge", secondAt - 13},
      {"the second header a pixel under the edge", secondAt + 1},
      {"the second header half under the edge", secondAt + height / 2},
      {"the second session's cells", secondAt + height + 40},
  };
  for (const auto& offset : offsets) {
    SCOPED_TRACE(offset.name);
    adjustment->set_value(offset.value);
    ASSERT_NO_FATAL_FAILURE(waitForFrames(*grid, 3));
    const auto shown = headersShown(*grid);
    for (const auto& [section, count] : shown.counts) EXPECT_EQ(count, 1) << section << ": " << shown.places;
    EXPECT_FALSE(shown.counts.empty());
  }
  adjustment->set_value(1);
  ASSERT_NO_FATAL_FAILURE(waitForFrames(*grid, 3));
  EXPECT_TRUE(gui::waitUntil([&] {
    return gui::saveScreenshot(GTK_WIDGET(host()->gobj()), gui::artefactsDirectory() / "triage-header-scrolled.png");
  }));
  adjustment->set_value(secondAt + height / 2);
  ASSERT_NO_FATAL_FAILURE(waitForFrames(*grid, 3));
  EXPECT_TRUE(gui::waitUntil([&] {
    return gui::saveScreenshot(GTK_WIDGET(host()->gobj()), gui::artefactsDirectory() / "triage-header-pinned.png");
  }));
}

TEST_F(TriageWindowGui, AnUnreadableFolderShowsTheNoAccessPageUntilAFolderIsChosen) {
  ASSERT_NO_FATAL_FAILURE(openFor(folder / "missing"));
  ASSERT_TRUE(gui::waitUntil([&] { return page() == "no-access"; })) << page();
  auto& window = *triage();
  EXPECT_EQ(window.title().get_text(), "Psalter");
  EXPECT_TRUE(window.chooseFolderButton().is_visible());
  EXPECT_TRUE(gui::saveScreenshot(GTK_WIDGET(host()->gobj()), gui::artefactsDirectory() / "triage-no-access.png"));

  // What the folder chooser's answer does: the folder is kept and the window loads from it.
  window.windowModel().chooseFolder(pictures);
  ASSERT_TRUE(gui::waitUntil([&] { return page() == "full" && model().displayedAssets().get().size() == 5; }))
      << page();
  EXPECT_EQ(SettingsStore(folder / "settings.json").string(PhotoServices::kFolderKey), pictures.string());

  // A new hour in From's picker is written at once, and the window keeps its length.
  const auto from = model().from().get();
  const auto span = model().to().get() - from;
  auto& hour = window.timeWindow().fromField().hourPicker();
  hour.set_value(hour.get_value() + 1);
  EXPECT_EQ(model().from().get(), from + 1h);
  EXPECT_EQ(model().to().get() - model().from().get(), span);
  EXPECT_EQ(window.timeWindow().fromField().text(), calendarDateText(from + 1h));
}

}  // namespace
}  // namespace orvale::app
