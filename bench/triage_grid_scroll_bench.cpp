// Scrolling the triage grid over 20,000 photographs in 2,000 sessions from top to bottom, a
// page per frame, against a plain Gtk::GridView of 20,000 pictures of the same size scrolled
// the same way in the same run. Prints the work per frame (update, layout and paint) of both and
// their ratio (goal <= 1.5), then the resident memory the grid's scroll adds against the
// thumbnail cache's bound plus 100 MiB. The process is large before any window opens (GTK,
// WebKit and the software GL renderer's libraries, and the window's own renderer), so the
// memory goal is read as the growth from the grid's first frame to the end of its scroll; the
// whole window's growth and the absolute figures are printed beside it. Needs a display:
// xvfb-run -a build/bench/triage_grid_scroll_bench

#include <gdk/gdk.h>
#include <gtkmm/application.h>
#include <gtkmm/gridview.h>
#include <gtkmm/listitem.h>
#include <gtkmm/noselection.h>
#include <gtkmm/picture.h>
#include <gtkmm/scrolledwindow.h>
#include <gtkmm/signallistitemfactory.h>
#include <gtkmm/window.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <numeric>
#include <vector>

#include "arguments.hpp"
#include "orvale/photos/photo_library.hpp"
#include "orvale/photos/photo_rotation_service.hpp"
#include "orvale/photos/thumbnails.hpp"
#include "orvale/testing/resident_memory.hpp"
#include "platform/background.hpp"
#include "platform/timer.hpp"
#include "triage/library_selection_model.hpp"
#include "ui/asset_cell.hpp"
#include "ui/triage_grid.hpp"

namespace {

using namespace orvale;
using Clock = std::chrono::steady_clock;

// Both grids show kPhotographs items. With kPerSession at 10, ScrollBenchLibrary's 20,000
// photographs fall into 2,000 sessions.
constexpr int kPhotographs = 20'000;
constexpr int kPerSession = 10;
// The cell edge in pixels. It sets the anchor pictures' size request, the anchor textures' pixel
// edge and the window width.
constexpr double kEdge = 130;
// The anchor GridView is pinned to exactly this many columns, and the window width below is sized
// for it.
constexpr int kColumns = 5;

// A square of one colour per photograph, made at once: the benchmark measures the grid, not decoding.
class SolidDecoder final : public photos::ImageDecoder {
 public:
  // Always returns an image, so callers may dereference the result. The buffer is pixelEdge ×
  // pixelEdge pixels at 4 bytes each, and the stop token is ignored.
  std::optional<photos::RGBAImage> thumbnail(const std::string& identifier, int64_t pixelEdge,
                                             std::stop_token) override {
    photos::RGBAImage image{pixelEdge, pixelEdge, photos::PixelBytes(static_cast<size_t>(pixelEdge * pixelEdge * 4))};
    // The identifier's hash is truncated to its low byte, so the same identifier always gives the
    // same colour.
    const auto hue = static_cast<std::uint8_t>(std::hash<std::string>{}(identifier));
    // The loop steps 4 bytes per pixel and writes red from the hue, green from its complement,
    // blue at 128 and alpha fully opaque.
    for (size_t i = 0; i < image.pixels.size(); i += 4) {
      image.pixels[i] = hue;
      image.pixels[i + 1] = static_cast<std::uint8_t>(255 - hue);
      image.pixels[i + 2] = 128;
      image.pixels[i + 3] = 255;
    }
    return image;
  }
  std::optional<photos::RGBAImage> fullImage(const std::string&, std::stop_token) override { return std::nullopt; }
};

// 2,000 sessions of 10 photographs, 12 seconds apart within a session and an hour between them.
class ScrollBenchLibrary final : public app::TriageLibrary {
 public:
  bool requestAuthorization() override { return true; }
  // The time range, limit and media types are ignored, and each call builds the same 20,000
  // assets. The first asset of every session adds an hour and the others 12 seconds: asset 0 sits
  // 3,600 s after the start, asset 9 at 3,708 s and asset 10 at 7,308 s.
  photos::PhotoLibraryBrowser::WindowFetch fetchAssets(photos::Date, photos::Date, std::int64_t,
                                                       const std::vector<photos::MediaType>&) override {
    photos::PhotoLibraryBrowser::WindowFetch fetch;
    auto when = photos::Date(std::chrono::hours(24 * 365 * 54));
    for (int i = 0; i < kPhotographs; ++i) {
      when += i % kPerSession == 0 ? std::chrono::seconds(3600) : std::chrono::seconds(12);
      photos::LibraryAsset asset;
      // The roll number is i / kPerSession, so each roll folder holds exactly one session's
      // photographs.
      asset.localIdentifier = "roll-" + std::to_string(i / kPerSession) + "/IMG_" + std::to_string(i) + ".jpg";
      asset.creationDate = when;
      fetch.assets.push_back(std::move(asset));
    }
    return fetch;
  }
  std::vector<photos::LibraryAsset> fetchMostRecentAssets(std::int64_t,
                                                          const std::vector<photos::MediaType>&) override {
    return {};
  }
};

// An empty object used only to fill the anchor's list store.
class ScrollBenchItem : public Glib::Object {
 public:
  static Glib::RefPtr<Glib::Object> create() {
    return Glib::make_refptr_for_instance<Glib::Object>(new ScrollBenchItem());
  }
};

// Blocks in the default main context until done returns true. If it never does, this never
// returns.
void turnLoopUntil(const std::function<bool()>& done) {
  while (!done()) g_main_context_iteration(nullptr, TRUE);
}

struct FrameTimes {
  std::vector<double> milliseconds;
  double mean() const {
    return milliseconds.empty() ? 0
                                : std::accumulate(milliseconds.begin(), milliseconds.end(), 0.0) / milliseconds.size();
  }
  // Sorts a copy and takes the element at floor(p × n), clamped to the last one. With 40 frames
  // and p = 0.95 that is index 38. An empty list gives 0.
  double percentile(double p) const {
    if (milliseconds.empty()) return 0;
    auto sorted = milliseconds;
    std::sort(sorted.begin(), sorted.end());
    return sorted[std::min(sorted.size() - 1, static_cast<size_t>(p * sorted.size()))];
  }
};

// Waits until the scrolled content shows and has settled.
void waitUntilShown(Gtk::ScrolledWindow& scroller) {
  // The upper bound exceeds the page size only once the content has been laid out taller than one
  // page. The loop then keeps dispatching without blocking for 500 ms so that queued layout and
  // loading can settle.
  turnLoopUntil([&] { return scroller.get_vadjustment()->get_upper() > scroller.get_vadjustment()->get_page_size(); });
  for (auto until = Clock::now() + std::chrono::milliseconds(500); Clock::now() < until;)
    g_main_context_iteration(nullptr, FALSE);
}

// Scrolls the window's scrolled content from top to bottom, one page per frame, timing each
// frame's work from before-paint to after-paint.
FrameTimes scrollTopToBottom(Gtk::Window& window, Gtk::ScrolledWindow& scroller) {
  waitUntilShown(scroller);
  // The paint handlers receive a raw pointer to this stack object, which is why both are
  // disconnected before the function returns.
  struct State {
    FrameTimes times;
    Clock::time_point started;
    Glib::RefPtr<Gtk::Adjustment> adjustment;
    bool finished = false;
  } state{{}, {}, scroller.get_vadjustment(), false};
  GdkFrameClock* clock = gtk_widget_get_frame_clock(GTK_WIDGET(window.gobj()));
  // The unary plus turns each captureless lambda into a plain function pointer, which G_CALLBACK
  // requires. before-paint stamps the start of the frame, and after-paint appends the elapsed
  // milliseconds.
  const auto before = g_signal_connect(
      clock, "before-paint", G_CALLBACK(+[](GdkFrameClock*, State* s) { s->started = Clock::now(); }), &state);
  const auto after = g_signal_connect(
      clock, "after-paint", G_CALLBACK(+[](GdkFrameClock*, State* s) {
        s->times.milliseconds.push_back(std::chrono::duration<double, std::milli>(Clock::now() - s->started).count());
      }),
      &state);
  // The view advances one page per frame, clamped at the bottom. The callback marks the scroll
  // finished and removes itself by returning false once the bottom is reached. With upper 60,000
  // and page 720 the bottom is 59,280, so a value of 58,800 moves to 59,280 and the next tick ends
  // the scroll.
  const auto tick = scroller.add_tick_callback([&](const Glib::RefPtr<Gdk::FrameClock>&) {
    const double bottom = state.adjustment->get_upper() - state.adjustment->get_page_size();
    if (state.adjustment->get_value() >= bottom) {
      state.finished = true;
      return false;
    }
    state.adjustment->set_value(std::min(bottom, state.adjustment->get_value() + state.adjustment->get_page_size()));
    return true;
  });
  turnLoopUntil([&] { return state.finished; });
  (void)tick;
  // The handlers must be disconnected here, before state goes out of scope.
  g_signal_handler_disconnect(clock, before);
  g_signal_handler_disconnect(clock, after);
  return state.times;
}

}  // namespace

int main(int argc, char** argv) {
  orvale::bench::Arguments(argc, argv, "").end();
  // Registering emits startup, which initialises GTK so windows can be made without running the
  // application. NON_UNIQUE lets the benchmark start even if another instance is already
  // registered.
  auto app = Gtk::Application::create("app.orvale.TriageGridScrollBench", Gio::Application::Flags::NON_UNIQUE);
  if (!app->register_application()) return 1;

  // mkdtemp rewrites the XXXXXX in place, so the pattern must be a writable array.
  char pattern[] = "/tmp/orvale-grid-bench-XXXXXX";
  const std::filesystem::path folder = mkdtemp(pattern);
  std::filesystem::create_directories(folder / "Pictures");
  // A folder library over the empty Pictures folder, which the rotation service needs.
  photos::FolderPhotoLibrary library(photos::PhotoLibraryConfig{.root = folder / "Pictures",
                                                                .indexDatabase = folder / "index.sqlite3",
                                                                .edits = {.folder = folder / "edits"},
                                                                .videoExportFolder = folder / "exports",
                                                                .log = nullptr,
                                                                .readerThreads = 1});
  auto thumbnails = std::make_shared<photos::ThumbnailLoader>(std::make_shared<SolidDecoder>());
  auto rotation = std::make_shared<photos::PhotoRotationService>(
      library, photos::PhotoRotationService::Options{.applicationIdentifier = "app.orvale.TriageGridScrollBench"});
  // The model spans all dates. offMainThread calls the work and then the callable it returns, both
  // on this thread, so refresh's fetch runs during the call itself.
  auto model = std::make_shared<app::LibrarySelectionModel>(
      photos::Date{}, photos::Date::max(),
      app::TriageEnvironment{.library = std::make_shared<ScrollBenchLibrary>(),
                             .offMainThread = [](auto work) { work()(); },
                             .calendar = *photos::Calendar::inTimeZone("UTC"),
                             .timer = app::mainLoopTimer(),
                             .loadExclusions = {}});
  model->refresh();

  // Five 130-pixel cells plus 4 × 8 + 2 × 16 + 20 come to 734 pixels. Both windows get this width.
  const int width = kColumns * static_cast<int>(kEdge) + (kColumns - 1) * 8 + 2 * 16 + 20;
  FrameTimes gridTimes, anchorTimes;
  std::size_t sections = model->displaySections().get().size();
  // Taken before the grid's window exists, as the base for the whole-window growth.
  const std::size_t beforeWindow = testkit::residentBytes();
  std::size_t shown = 0, resident = 0;
  {
    Gtk::Window window;
    window.set_default_size(width, 720);
    auto* grid = Gtk::make_managed<app::TriageGrid>(model, thumbnails, rotation);
    window.set_child(*grid);
    window.present();
    waitUntilShown(grid->scroller());
    // Read after the grid's first settled frame. The scroll's growth is measured from this point.
    shown = testkit::residentBytes();
    gridTimes = scrollTopToBottom(window, grid->scroller());
    // One more second of the loop lets work queued during the scroll run before the final reading.
    for (auto until = Clock::now() + std::chrono::seconds(1); Clock::now() < until;)
      g_main_context_iteration(nullptr, FALSE);
    resident = testkit::residentBytes();
  }
  {
    // The anchor: a plain grid of pictures, each the size of a cell, showing textures made once.
    std::vector<Glib::RefPtr<Gdk::Texture>> textures;
    SolidDecoder decoder;
    for (int i = 0; i < 16; ++i) {
      // Dereferencing the result holds because SolidDecoder::thumbnail always returns an image.
      auto image = decoder.thumbnail("anchor-" + std::to_string(i), photos::thumbnailPixelEdge(kEdge), {});
      textures.push_back(app::thumbnailTexture(std::make_shared<const photos::RGBAImage>(std::move(*image))));
    }
    auto store = Gio::ListStore<Glib::Object>::create();
    // ScrollBenchItem::create runs once and the vector copies that one reference 20,000 times, so
    // the store holds a single object at every position.
    store->splice(0, 0, std::vector<Glib::RefPtr<Glib::Object>>(kPhotographs, ScrollBenchItem::create()));
    auto factory = Gtk::SignalListItemFactory::create();
    // Setup runs for each recycled list item and gives it one Picture of the cell's size, cropped
    // to fill.
    factory->signal_setup().connect([](const Glib::RefPtr<Gtk::ListItem>& listItem) {
      auto* picture = Gtk::make_managed<Gtk::Picture>();
      picture->set_size_request(static_cast<int>(kEdge), static_cast<int>(kEdge));
      picture->set_content_fit(Gtk::ContentFit::COVER);
      listItem->set_child(*picture);
    });
    // Each item's texture is picked by position modulo 16: position 35 shows texture 3.
    factory->signal_bind().connect([&textures](const Glib::RefPtr<Gtk::ListItem>& listItem) {
      static_cast<Gtk::Picture*>(listItem->get_child())
          ->set_paintable(textures[listItem->get_position() % textures.size()]);
    });
    Gtk::Window window;
    window.set_default_size(width, 720);
    auto* scroller = Gtk::make_managed<Gtk::ScrolledWindow>();
    auto* view = Gtk::make_managed<Gtk::GridView>(Gtk::NoSelection::create(store), factory);
    view->set_min_columns(kColumns);
    view->set_max_columns(kColumns);
    scroller->set_child(*view);
    window.set_child(*scroller);
    window.present();
    anchorTimes = scrollTopToBottom(window, *scroller);
  }
  // Background work is drained only after both windows are gone, and before the output is printed
  // and the folder removed.
  app::waitForBackgroundWork();

  std::printf("triage grid: %zu sections, %zu frames, %.3f ms per frame (p95 %.3f ms)\n", sections,
              gridTimes.milliseconds.size(), gridTimes.mean(), gridTimes.percentile(0.95));
  std::printf("plain GridView: %zu frames, %.3f ms per frame (p95 %.3f ms)\n", anchorTimes.milliseconds.size(),
              anchorTimes.mean(), anchorTimes.percentile(0.95));
  // The ratio is printed only when the anchor's mean is positive, which avoids dividing by zero.
  if (anchorTimes.mean() > 0)
    std::printf("ratio time per frame, triage grid / plain GridView: %.2f (goal <= 1.5)\n",
                gridTimes.mean() / anchorTimes.mean());
  const double mib = 1024.0 * 1024.0;
  // A drop in memory counts as 0 instead of wrapping the unsigned subtraction.
  const auto growth = [](std::size_t from, std::size_t to) { return to > from ? static_cast<double>(to - from) : 0.0; };
  std::printf("resident: %.1f MiB before the grid's window, %.1f MiB at its first frame, %.1f MiB after the scroll\n",
              beforeWindow / mib, shown / mib, resident / mib);
  std::printf("the grid's whole window, first frame and scroll: %.1f MiB\n", growth(beforeWindow, resident) / mib);
  // The bound is the thumbnail cache's cost limit plus 100 MiB, compared against the growth from
  // the first frame to the end of the scroll.
  std::printf("resident growth over the scroll: %.1f MiB (bound: thumbnail cache %.1f MiB + 100 MiB = %.1f MiB)\n",
              growth(shown, resident) / mib, photos::kThumbnailCacheCostLimit / mib,
              photos::kThumbnailCacheCostLimit / mib + 100);
  std::filesystem::remove_all(folder);
  return 0;
}
