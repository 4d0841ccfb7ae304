// The assign, place and locate menus and the two sheets they open, hosted in a plain window over
// a triage model whose client speaks to the fake catalogue.

#include <gtest/gtest.h>

#include <algorithm>

#include <gtkmm/init.h>
#include <gtkmm/popover.h>
#include <gtkmm/window.h>

#include "../triage_test_support.hpp"
#include "gui_harness.hpp"
#include "orvale/api/client.hpp"
#include "orvale/testing/fake_catalogue.hpp"
#include "orvale/testing/fake_service.hpp"
#include "platform/background.hpp"
#include "ui/new_repository_sheet.hpp"
#include "ui/reference_sheet.hpp"
#include "ui/triage_menu_buttons.hpp"

namespace orvale::app {
namespace {

using namespace std::chrono_literals;

// Every label text under the widget, in order.
void menusGuiLabels(Gtk::Widget& widget, std::vector<std::string>& out) {
  // Hidden labels are collected too, and a widget's own text comes before its children's, so the
  // result follows the widget tree depth first.
  if (auto* label = dynamic_cast<Gtk::Label*>(&widget)) out.push_back(label->get_text());
  for (auto* child = widget.get_first_child(); child; child = child->get_next_sibling()) menusGuiLabels(*child, out);
}

// Wraps the collecting walk for callers that want the labels as a value.
std::vector<std::string> menusGuiLabels(Gtk::Widget& widget) {
  std::vector<std::string> labels;
  menusGuiLabels(widget, labels);
  return labels;
}

// The menu item (a GtkModelButton) showing `text`, or null.
GtkWidget* menusGuiItem(GtkWidget* widget, const std::string& text) {
  // The text must match exactly. The walk then climbs from the label to the nearest ancestor whose
  // type is GtkModelButton, because the click belongs to the button and not the label. A matching
  // label with no such ancestor falls through to the child search below.
  if (GTK_IS_LABEL(widget) && text == gtk_label_get_text(GTK_LABEL(widget))) {
    for (auto* up = widget; up; up = gtk_widget_get_parent(up))
      if (std::string(G_OBJECT_TYPE_NAME(up)) == "GtkModelButton") return up;
  }
  // Depth-first search, so when two entries show the same text, the first one in widget order is
  // returned.
  for (auto* child = gtk_widget_get_first_child(widget); child; child = gtk_widget_get_next_sibling(child))
    if (auto* found = menusGuiItem(child, text)) return found;
  return nullptr;
}

class TriageMenusGui : public ::testing::Test {
 protected:
  // Runs before any fixture object is built, which matters because the fixture's member window,
  // box and menu buttons are GTK widgets constructed with the fixture.
  static void SetUpTestSuite() {
    gtk_init();
    Gtk::init_gtkmm_internals();
  }

  // Sets up three repositories: Abbey Library with MS_1 and MS 2, Cathedral with MS 7, and
  // GD_16/1, which is never located. That is why the locate menu offers "Move … here" for the
  // first two and "Locate GD_16/1 here" for the last.
  void SetUp() override {
    abbey = catalogue.addRepository("Abbey Library", "AL", "conn");
    catalogue.addManuscript(abbey, "Psalter", "MS_1", "conn");
    catalogue.addManuscript(abbey, "Hours", "MS 2", "conn");
    const auto cathedral = catalogue.addRepository("Cathedral", "", "conn");
    catalogue.addManuscript(cathedral, "Gradual", "MS 7", "conn");
    catalogue.addRepository("GD_16/1", "", "conn");
    // The positions given here match the assets shown below: a0 and a1 sit at Abbey Library, c0 at
    // Cathedral.
    client->locateRepository(abbey, "Abbey Library", 48.1, 11.5, "conn");
    client->locateRepository(cathedral, "Cathedral", 50.9, 6.9, "conn");

    model.setClient(client);
    // The target's name carries padding and a newline. The new-repository test expects it to reach
    // the sheet as plain "Abbey Library".
    model.setTarget(testkit::uploadTarget("conn", std::nullopt, " Abbey Library\n"));
    bool loaded = false;
    // The load finishes asynchronously. The test waits for its callback so the menus are built
    // over the loaded positions.
    model.reloadLocations([&] { loaded = true; });
    ASSERT_TRUE(gui::waitUntil([&] { return loaded; }));
    const auto start = testkit::utcDate(2024, 5, 1, 10);
    // a0 and a1 are a minute apart at Abbey Library, and c0 is two hours later at Cathedral.
    // Filtering to Cathedral therefore leaves one asset.
    triage.show({testkit::triageAsset("a0", start, 48.1, 11.5), testkit::triageAsset("a1", start + 1min, 48.1, 11.5),
                 testkit::triageAsset("c0", start + 2h, 50.9, 6.9)});
    ASSERT_TRUE(gui::waitUntil([&] { return model.displayedAssets().get().size() == 3; }));
    // A non-empty selection is what makes the new-repository sheet's locate toggle sensitive.
    model.setSelection({"a0", "a1"});

    column.set_margin(12);
    column.append(assign);
    column.append(place);
    window.set_child(column);
    window.set_default_size(520, 120);
    window.present();
    // Popovers are anchored to the buttons, so they need the window mapped and laid out before any
    // menu opens.
    ASSERT_TRUE(gui::waitUntil([&] { return window.get_mapped() && assign.get_width() > 0; }));
  }

  // The sheets are transient for the window, so they are destroyed first. The background wait
  // keeps queued work from outliving the model and client.
  void TearDown() override {
    referenceSheet.reset();
    newRepositorySheet.reset();
    window.set_visible(false);
    waitForBackgroundWork();
  }

  // Opens the button's menu and gives its popover once it shows.
  Gtk::Popover* open(Gtk::MenuButton& button) {
    // popup only requests showing; the popover appears on a later frame.
    button.popup();
    auto* popover = button.get_popover();
    // Under Xvfb a popover may find no monitor and never show: not a wait for an event that comes.
    if (!popover || !gui::waitUntil([&] { return popover->get_mapped() && popover->get_width() > 0; }, 20s))
      return nullptr;
    // After this paint, a screenshot or a label walk sees the drawn popover.
    if (!gui::waitForPaint(GTK_WIDGET(popover->gobj()))) return nullptr;
    return popover;
  }

  // Chooses the entry showing `text` in the button's menu, as a click on it would.
  bool choose(Gtk::MenuButton& button, const std::string& text) {
    auto* popover = open(button);
    if (!popover) return false;
    GtkWidget* item = menusGuiItem(GTK_WIDGET(popover->gobj()), text);
    if (!item) return false;
    // Emits the button's signal directly instead of synthesising a pointer event. Returning true
    // means only that the signal was emitted, so callers still wait for the model to change.
    g_signal_emit_by_name(item, "clicked");
    return true;
  }

  // Members initialise in declaration order. The catalogue and client both need the service, and
  // model binds to triage's model, so this order must hold.
  orvale::testkit::FakeService service;
  orvale::testkit::FakeCatalogue catalogue{service};
  // The token supplier always returns "tok", so every request is authorised the same way.
  std::shared_ptr<api::OrvaleClient> client = std::make_shared<api::OrvaleClient>(
      service.baseURL(), api::OrvaleClientSurface::macos, [] { return std::optional<std::string>("tok"); });
  testkit::TriageHarness triage{runOffMainThread};
  LibrarySelectionModel& model = *triage.model;
  std::string abbey;

  // What the triage window keeps for its sheets: the pending fields and the sheets they show.
  std::optional<std::string> referenceDraft, newRepositoryName;
  // Owned by the fixture. Opening a sheet again replaces the previous one of its kind.
  std::unique_ptr<ReferenceSheet> referenceSheet;
  std::unique_ptr<NewRepositorySheet> newRepositorySheet;
  // Records each name the new-repository sheet creates, with " located" appended when its toggle
  // was on.
  std::vector<std::string> created;

  Gtk::Window window;
  TriageSheetRequests sheets{
      .openReferenceSheet =
          [this](const std::string& draft) {
            // Opening from the assign menu records an empty draft, which the reference test
            // checks.
            referenceDraft = draft;
            referenceSheet = std::make_unique<ReferenceSheet>(
                window, draft,
                [this](const std::string& text, ReferenceSheetModel::PlanReply reply) {
                  // Forwards the typed text to the model's planner. The test then counts the plan
                  // requests the fake service received.
                  model.planReference(text, std::move(reply));
                },
                ReferenceSheetModel::Callbacks{.onCancel = [this] { referenceDraft.reset(); },
                                               .onApply = [this](const std::string&) { referenceDraft.reset(); }});
            referenceSheet->present();
          },
      .openNewRepositorySheet =
          [this](const std::string& name) {
            newRepositoryName = name;
            // The third argument is true only when something is selected; SetUp selects a0 and a1.
            newRepositorySheet = std::make_unique<NewRepositorySheet>(
                window, name, !model.selection().get().empty(),
                NewRepositorySheetModel::Callbacks{
                    .onCancel = [this] { newRepositoryName.reset(); },
                    .onCreate =
                        [this](const std::string& name, const std::string&, bool locate) {
                          // Sets the name to null the moment a sheet creates a repository, which
                          // the test waits for.
                          newRepositoryName.reset();
                          created.push_back(name + (locate ? " located" : ""));
                          // The window may end the sheet from its callback.
                          newRepositorySheet.reset();
                        }});
            newRepositorySheet->present();
          },
  };
  // The box and buttons come after the model and sheet requests because the buttons take
  // references to both.
  Gtk::Box column{Gtk::Orientation::VERTICAL, 6};
  AssignMenuButton assign{model, sheets};
  PlaceControls place{model, sheets};
};

TEST_F(TriageMenusGui, EachMenuOpensWithItsEntries) {
  struct Case {
    const char* screenshot;
    Gtk::MenuButton* button;
    std::vector<std::string> shown;
  };
  const std::vector<Case> cases = {
      {"triage-assign-menu.png", &assign, {"Here", "MS_1", "MS 2", "Elsewhere", "Cathedral MS 7", "New by reference…"}},
      {"triage-place-menu.png", &place.placeMenu(), {"All places", "Abbey Library", "Cathedral"}},
      {"triage-locate-menu.png",
       &place.locateMenu(),
       {"Abbey Library (this item)", "Move Abbey Library here", "Move Cathedral here", "Locate GD_16/1 here",
        "New repository…"}},
  };
  // Captures the closed buttons before any menu opens.
  EXPECT_TRUE(gui::saveScreenshot(GTK_WIDGET(window.gobj()), gui::artefactsDirectory() / "triage-menu-buttons.png"));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.screenshot);
    auto* popover = open(*c.button);
    ASSERT_NE(popover, nullptr);
    const auto labels = menusGuiLabels(*popover);
    // Only presence is checked, so extra or reordered entries still pass.
    for (const auto& text : c.shown) EXPECT_NE(std::find(labels.begin(), labels.end(), text), labels.end()) << text;
    EXPECT_TRUE(gui::saveScreenshot(GTK_WIDGET(popover->gobj()), gui::artefactsDirectory() / c.screenshot));
    // Each popover is closed and unmapped before the next opens, so only one is ever shown.
    c.button->popdown();
    ASSERT_TRUE(gui::waitUntil([&] { return !popover->get_mapped(); }));
  }
  EXPECT_TRUE(place.locatedOnly().get_visible());
  EXPECT_EQ(place.locatedOnly().get_label(), "Located only");

  // Choosing a manuscript assigns it, and the menu gains the assignment's entries.
  ASSERT_TRUE(choose(assign, "MS_1"));
  // choose returns as soon as the click is sent, so the assignment is awaited.
  ASSERT_TRUE(gui::waitUntil([&] { return model.assignment().get().has_value(); }));
  EXPECT_EQ(model.assignment().get()->shelfmark, "MS_1");
  auto* popover = open(assign);
  ASSERT_NE(popover, nullptr);
  const auto labels = menusGuiLabels(*popover);
  EXPECT_NE(std::find(labels.begin(), labels.end(), "Add MS_1 to your library"), labels.end());
  EXPECT_NE(std::find(labels.begin(), labels.end(), "File somewhere else"), labels.end());
  assign.popdown();
  ASSERT_TRUE(gui::waitUntil([&] { return !popover->get_mapped(); }));

  // Choosing a place relabels the place menu's button and filters the grid.
  ASSERT_TRUE(choose(place.placeMenu(), "Cathedral"));
  // Of a0, a1 and c0, only c0 lies at Cathedral.
  ASSERT_TRUE(gui::waitUntil([&] { return model.displayedAssets().get().size() == 1; }));
  const auto buttonLabels = menusGuiLabels(place.placeMenu());
  EXPECT_NE(std::find(buttonLabels.begin(), buttonLabels.end(), "Cathedral"), buttonLabels.end());
}

TEST_F(TriageMenusGui, TheReferenceSheetPreviewsTheTypedReference) {
  ASSERT_TRUE(choose(assign, "New by reference…"));
  ASSERT_TRUE(gui::waitUntil([&] { return referenceSheet && referenceSheet->get_mapped(); }));
  // The sheet opens with an empty draft, and its default button stays off until a plan arrives.
  EXPECT_EQ(referenceDraft, "");
  EXPECT_FALSE(referenceSheet->defaultButton().get_sensitive());

  referenceSheet->referenceEntry().set_text("Abbey Library, MS 9");
  // canApply turns true once the plan reply is in. Exactly one request shows that typing the text
  // once asked for one plan.
  ASSERT_TRUE(gui::waitUntil([&] { return referenceSheet->model().canApply(); }));
  EXPECT_EQ(service.requestsTo("/api/catalogue/reference/plan").size(), 1u);
  ASSERT_TRUE(referenceSheet->model().preview().get());
  const auto& steps = referenceSheet->model().preview().get()->steps;
  // The preview area shows the plan's steps once the sheet has applied it.
  std::vector<std::string> labels;
  // The preview area is rebuilt after the model holds the plan, so the test polls until every step
  // label appears.
  ASSERT_TRUE(gui::waitUntil([&] {
    labels = menusGuiLabels(referenceSheet->previewArea());
    return std::all_of(steps.begin(), steps.end(), [&](const auto& step) {
      return std::find(labels.begin(), labels.end(), step.label) != labels.end();
    });
  }));
  for (const auto& step : steps)
    EXPECT_NE(std::find(labels.begin(), labels.end(), step.label), labels.end()) << step.label;
  EXPECT_TRUE(referenceSheet->defaultButton().get_sensitive());
  EXPECT_TRUE(gui::saveScreenshot(GTK_WIDGET(referenceSheet->gobj()),
                                  gui::artefactsDirectory() / "triage-reference-sheet.png"));

  // Closing the sheet clears the pending draft, as Cancel does; the entry opens it again.
  referenceSheet->close();
  ASSERT_TRUE(gui::waitUntil([&] { return !referenceDraft; }));
  EXPECT_FALSE(referenceSheet->get_visible());
  // Choosing the entry again replaces the held sheet with a new one.
  ASSERT_TRUE(choose(assign, "New by reference…"));
  ASSERT_TRUE(gui::waitUntil([&] { return referenceDraft && referenceSheet->get_mapped(); }));
  referenceSheet->cancelButton().activate();
  ASSERT_TRUE(gui::waitUntil([&] { return !referenceDraft; }));
}

TEST_F(TriageMenusGui, TheNewRepositorySheetOpensWithTheRequestsName) {
  ASSERT_TRUE(choose(place.locateMenu(), "New repository…"));
  ASSERT_TRUE(gui::waitUntil([&] { return newRepositorySheet && newRepositorySheet->get_mapped(); }));
  // The padded target name " Abbey Library\n" arrives trimmed.
  EXPECT_EQ(newRepositoryName, "Abbey Library");
  EXPECT_EQ(newRepositorySheet->nameEntry().get_text(), "Abbey Library");
  EXPECT_TRUE(newRepositorySheet->locateToggle().get_sensitive());
  EXPECT_TRUE(newRepositorySheet->locateToggle().get_active());
  EXPECT_TRUE(gui::saveScreenshot(GTK_WIDGET(newRepositorySheet->gobj()),
                                  gui::artefactsDirectory() / "triage-new-repository-sheet.png"));

  // A name of only whitespace leaves the default button insensitive.
  newRepositorySheet->nameEntry().set_text(" \n");
  EXPECT_FALSE(newRepositorySheet->defaultButton().get_sensitive());
  newRepositorySheet->nameEntry().set_text(" Priory ");
  ASSERT_TRUE(newRepositorySheet->defaultButton().get_sensitive());
  newRepositorySheet->defaultButton().activate();
  ASSERT_TRUE(gui::waitUntil([&] { return !newRepositoryName; }));
  // The name reaches onCreate untrimmed, and the toggle is on, so " Priory " plus " located" gives
  // " Priory  located" with two spaces.
  EXPECT_EQ(created, std::vector<std::string>{" Priory  located"});
  // The onCreate callback destroyed the sheet from inside its own signal, and the test then
  // continues normally.
  EXPECT_EQ(newRepositorySheet, nullptr);
}

}  // namespace
}  // namespace orvale::app
