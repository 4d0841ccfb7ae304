#pragma once

// What the "Import media" road tests share: the window's parts, sessions chosen from the grid's
// headers, a menu entry chosen as a click would, the import pressed and waited for, and
// screenshots taken once what changed has been laid out.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "application_fixture.hpp"
#include "orvale/base/sha256.hpp"
#include "orvale/testing/photo_fixtures.hpp"
#include "ui/auxiliary_windows.hpp"
#include "ui/session_header.hpp"
#include "ui/triage_grid.hpp"
#include "ui/triage_window.hpp"

namespace orvale::app::e2e {

using namespace std::chrono_literals;

// The first widget of type W under `widget` (itself included), or null.
template <class W>
W* findWidget(Gtk::Widget& widget) {
  if (auto* found = dynamic_cast<W*>(&widget)) return found;
  for (auto* child = widget.get_first_child(); child; child = child->get_next_sibling())
    if (auto* found = findWidget<W>(*child)) return found;
  return nullptr;
}

// A text attribute of a menu item; empty when it has none.
inline std::string menuItemText(GMenuModel* menu, int item, const char* attribute) {
  gchar* text = nullptr;
  if (!g_menu_model_get_item_attribute(menu, item, attribute, "s", &text)) return {};
  std::string out = text;
  g_free(text);
  return out;
}

class TriageRoad : public gui::ApplicationFixture {
 protected:
  TriageHostWindow* host() { return dynamic_cast<TriageHostWindow*>(app->auxiliaryWindow("triage")); }
  TriageWindow* triage() { return host() ? host()->triageWindow() : nullptr; }
  LibrarySelectionModel& model() { return triage()->windowModel().model(); }
  TriageGrid* grid() { return triage() ? findWidget<TriageGrid>(triage()->gridSlot()) : nullptr; }

  // A photograph taken on 1 May 2024 at the hour and minute (UTC), written under the pictures
  // folder; returns its SHA-256.
  std::string writePhotograph(const std::string& relative, int hour, int minute,
                              std::optional<orvale::testkit::GPSPosition> gps) {
    orvale::testkit::JpegFixture fixture;
    char taken[32];
    std::snprintf(taken, sizeof taken, "2024:05:01 %02d:%02d:00", hour, minute);
    fixture.dateTimeOriginal = taken;
    fixture.offsetTimeOriginal = "+00:00";
    fixture.gps = gps;
    const auto bytes = orvale::testkit::jpegBytes(fixture);
    orvale::testkit::writeFile(pictures.path() / relative, bytes);
    return base::sha256Hex(bytes);
  }

  // The local identifiers of a repository's photographs on display, in display order.
  std::vector<std::string> shownUnder(const std::string& title) {
    std::vector<std::string> ids;
    const auto& shown = model().displayedAssets().get();
    for (const auto& section : model().displaySections().get()) {
      if (!section.repo || section.repo->title != title) continue;
      for (auto i = section.displayRange.lowerBound; i < section.displayRange.upperBound; ++i)
        ids.push_back(shown.at(static_cast<std::size_t>(i)).localIdentifier);
    }
    return ids;
  }

  std::set<std::string> bucketTitles() {
    std::set<std::string> titles;
    for (const auto& bucket : model().sessions().get()) titles.insert(bucket->title);
    return titles;
  }

  // Brings a row of the grid's layout into view unless `shown` holds already: a list scrolls only
  // to rows it has laid out.
  void scrollUnless(const std::function<bool()>& shown, const std::function<bool(const TriageGridRow&)>& wanted) {
    if (gui::waitUntil(shown, 1s)) return;
    const auto& rows = grid()->layout().rows;
    const auto row = std::find_if(rows.begin(), rows.end(), wanted);
    if (row != rows.end()) grid()->scrollToRow(static_cast<std::size_t>(row - rows.begin()));
  }

  // "Select session" on the first session of the repository's bucket, in the grid's own header of
  // the section (not the pinned copy); the session holds `size` photographs.
  void selectSessionOf(const std::string& title, std::size_t size) {
    SessionHeader* header = nullptr;
    const auto shown = [&] {
      header = nullptr;
      for (auto* bound : grid()->boundHeaders())
        if (bound->section().repo && bound->section().repo->title == title) header = bound;
      return header && header->selectButton().get_mapped();
    };
    scrollUnless(shown, [&](const TriageGridRow& row) {
      const auto& section = model().displaySections().get().at(row.section);
      return row.kind == TriageGridRow::Kind::header && section.repo && section.repo->title == title;
    });
    ASSERT_TRUE(gui::waitUntil(shown)) << title;
    ASSERT_EQ(header->selectButton().get_label(), "Select session");
    g_signal_emit_by_name(header->selectButton().gobj(), "clicked");
    ASSERT_EQ(model().selection().get().size(), size);
  }

  // Scrolls back to the top and waits for the thumbnails in view.
  void showTop() {
    grid()->scroller().get_vadjustment()->set_value(0);
    ASSERT_TRUE(gui::waitUntil([&] { return grid()->pinnedHeader() == nullptr; }));
    ASSERT_TRUE(gui::waitUntil(
        [&] {
          auto cells = grid()->boundCells();
          return std::all_of(cells.begin(), cells.end(),
                             [](auto* c) { return !c->isNearViewport() || c->hasThumbnail(); });
        },
        10s));
  }

  // Chooses the entry labelled `text` under the section title of the button's menu, as a click on
  // its item does: the item's action with the item's target, on the button. (A popover opened
  // here may find no monitor under Xvfb; the menus' own tests open them.)
  void choose(Gtk::MenuButton& button, const std::string& sectionTitle, const std::string& text) {
    ASSERT_TRUE(button.get_menu_model());
    GMenuModel* menu = button.get_menu_model()->gobj();
    for (int s = 0; s < g_menu_model_get_n_items(menu); ++s) {
      if (menuItemText(menu, s, G_MENU_ATTRIBUTE_LABEL) != sectionTitle) continue;
      GMenuModel* section = g_menu_model_get_item_link(menu, s, G_MENU_LINK_SECTION);
      ASSERT_NE(section, nullptr);
      for (int i = 0; i < g_menu_model_get_n_items(section); ++i) {
        if (menuItemText(section, i, G_MENU_ATTRIBUTE_LABEL) != text) continue;
        const std::string action = menuItemText(section, i, G_MENU_ATTRIBUTE_ACTION);
        GVariant* target = g_menu_model_get_item_attribute_value(section, i, G_MENU_ATTRIBUTE_TARGET, nullptr);
        const bool activated = gtk_widget_activate_action_variant(GTK_WIDGET(button.gobj()), action.c_str(), target);
        if (target) g_variant_unref(target);
        g_object_unref(section);
        ASSERT_TRUE(activated) << action;
        return;
      }
      g_object_unref(section);
    }
    FAIL() << "no entry " << text << " under " << sectionTitle;
  }

  // Presses Import and waits for the import's follow-up refresh to end.
  void importSelection() {
    auto& button = triage()->importButton();
    ASSERT_TRUE(button.get_sensitive()) << button.get_label();
    g_signal_emit_by_name(button.gobj(), "clicked");
    EXPECT_FALSE(button.get_sensitive());
    ASSERT_TRUE(gui::waitUntil([&] { return !triage()->windowModel().importing().get(); }));
  }

  // After two frames, so what changed has been laid out; a render can miss while the window is
  // between frames: tried for a while.
  void screenshot(const char* name) {
    auto frames = std::make_shared<int>(0);
    host()->add_tick_callback([frames](const Glib::RefPtr<Gdk::FrameClock>&) { return ++*frames < 2; });
    EXPECT_TRUE(gui::waitUntil([&] { return *frames >= 2; })) << name;
    EXPECT_TRUE(gui::waitUntil([&] {
      return gui::saveScreenshot(GTK_WIDGET(host()->gobj()), gui::artefactsDirectory() / name);
    })) << name;
  }

  orvale::testkit::TemporaryFolder pictures;
};

}  // namespace orvale::app::e2e
