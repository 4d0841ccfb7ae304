/*
 * Tests the menu descriptions that assignMenu, placeMenu and locateMenu build from the model, the
 * text of placeLabel, and the effects of chooseMenuEntry. menusOutline flattens a MenuDescription
 * into lines so a whole menu can be compared at once. menusWindow loads a fixed set of
 * repositories and photographs into the harness. Each menu entry carries an action and a target
 * string. Choosing an entry changes the model, asks for a sheet through TriageSheetRequests, or
 * reaches the fake catalogue through the model's client.
 */
#include "triage/triage_menus.hpp"

#include <gtest/gtest.h>

#include "orvale/api/client.hpp"
#include "orvale/testing/fake_catalogue.hpp"
#include "orvale/testing/fake_service.hpp"
#include "triage_test_support.hpp"

namespace orvale::app {
namespace {

using namespace testkit;

constexpr const char* kMenusArchiveA = "00000000-0000-0000-0000-00000000000a";
constexpr const char* kMenusArchiveB = "00000000-0000-0000-0000-00000000000b";

// Sets only the id, shelfmark, repository name and item key; an empty item key is the case that
// the menus treat as not yet in the library.
api::CatalogueManuscriptRow menusManuscript(std::string id, std::string shelfmark, std::string repository,
                                            std::string itemKey = "") {
  api::CatalogueManuscriptRow row;
  row.id = std::move(id);
  row.shelfmark = std::move(shelfmark);
  row.repository = std::move(repository);
  row.itemKey = std::move(itemKey);
  return row;
}

// A menu as lines: "# title" for a section title, "---" for the divider between sections, and
// each entry's label ("(disabled)" after one that cannot be chosen).
std::vector<std::string> menusOutline(const MenuDescription& menu) {
  std::vector<std::string> lines;
  for (size_t s = 0; s < menu.sections.size(); ++s) {
    // A divider goes between sections, never before the first one.
    if (s > 0) lines.push_back("---");
    if (menu.sections[s].title) lines.push_back("# " + *menu.sections[s].title);
    for (const auto& entry : menu.sections[s].entries)
      lines.push_back(entry.label + (entry.enabled && !entry.action.empty() ? "" : " (disabled)"));
  }
  return lines;
}

// Archives A (two manuscripts, located) and B (one manuscript, located), "Lat only" (one
// coordinate, an item-less manuscript without repository name) and "GD_16/1" (none); photographs
// a0-a1 at A, b0 at B, u0 nowhere.
void menusWindow(TriageHarness& harness) {
  // Only A and B have ids that parse as UUIDs and both coordinates; the place menu test expects
  // just those two.
  harness.model->applyRepositories(
      {triageRepository(kMenusArchiveA, "A", 48, 11,
                        {menusManuscript("ma1", "MS 1", "A"), menusManuscript("ma2", "MS_2", "A", "ITEM")}),
       triageRepository(kMenusArchiveB, "B", 50, 8, {menusManuscript("mb1", "MS 3", "B")}),
       triageRepository("lat", "Lat only", 40, std::nullopt, {menusManuscript("ml1", "MS 4", "")}),
       triageRepository("gd", "GD_16/1", std::nullopt, std::nullopt)});
  const Date start = utcDate(2024, 5, 1, 10);
  // u0 at 10, 10 lies at none of the repositories, so it counts as unplaced.
  harness.show({triageAsset("a0", start, 48, 11), triageAsset("a1", start + std::chrono::minutes(1), 48, 11),
                triageAsset("b0", start, 50, 8), triageAsset("u0", start, 10, 10)});
}

// When every selected photograph lies at one repository, that repository's manuscripts head the
// menu under "Here" without the repository name, and the rest go under "Elsewhere" prefixed by
// repository. Mixed or unplaced selections list everything under Elsewhere. An assignment adds
// "File somewhere else". "Add … to your library" appears only when the assigned manuscript has no
// item key.
TEST(TriageMenus, AssignMenuBySelectionAndAssignment) {
  // ml1 has an empty repository name, so its label begins with the joining blank.
  const std::vector<std::string> elsewhereAll = {"# Elsewhere", "A MS 1", "A MS_2", "B MS 3", " MS 4"};
  struct Case {
    const char* name;
    std::unordered_set<std::string> selection;
    std::optional<api::CatalogueManuscriptRow> assignment;
    std::vector<std::string> outline;
  };
  const std::vector<Case> cases = {
      {"one repository",
       {"a0", "a1"},
       std::nullopt,
       {"# Here", "MS 1", "MS_2", "---", "# Elsewhere", "B MS 3", " MS 4", "---", "New by reference…"}},
      {"a repository's photographs with unplaced ones",
       {"a0", "u0"},
       std::nullopt,
       [&] {
         auto lines = elsewhereAll;
         lines.insert(lines.end(), {"---", "New by reference…"});
         return lines;
       }()},
      {"two repositories",
       {"a0", "b0"},
       std::nullopt,
       [&] {
         auto lines = elsewhereAll;
         lines.insert(lines.end(), {"---", "New by reference…"});
         return lines;
       }()},
      {"nothing selected, assigned without an item",
       {},
       menusManuscript("mb1", "MS 3", "B"),
       [&] {
         auto lines = elsewhereAll;
         lines.insert(lines.end(), {"---", "New by reference…", "Add MS 3 to your library", "File somewhere else"});
         return lines;
       }()},
      {"assigned with an item",
       {"b0"},
       menusManuscript("ma2", "MS_2", "A", "ITEM"),
       {"# Here", "MS 3", "---", "# Elsewhere", "A MS 1", "A MS_2", " MS 4", "---", "New by reference…",
        "File somewhere else"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TriageHarness harness;
    menusWindow(harness);
    harness.model->setSelection(c.selection);
    harness.model->setAssignment(c.assignment);
    EXPECT_EQ(menusOutline(assignMenu(*harness.model)), c.outline);
  }
}

// Assign entries target their manuscript's id. "New by reference…" and "File somewhere else" have
// empty targets, while Add names the assigned manuscript.
TEST(TriageMenus, AssignMenuEntriesNameTheirManuscripts) {
  TriageHarness harness;
  menusWindow(harness);
  harness.model->setSelection({"a0"});
  harness.model->setAssignment(menusManuscript("mb1", "MS 3", "B"));
  const auto menu = assignMenu(*harness.model);
  ASSERT_EQ(menu.sections.size(), 3u);
  EXPECT_EQ(menu.sections[0].entries[1], (MenuEntry{"MS_2", TriageMenuAction::assign, "ma2"}));
  EXPECT_EQ(menu.sections[1].entries[0], (MenuEntry{"B MS 3", TriageMenuAction::assign, "mb1"}));
  EXPECT_EQ(menu.sections[2].entries,
            (std::vector<MenuEntry>{{"New by reference…", TriageMenuAction::newByReference, ""},
                                    {"Add MS 3 to your library", TriageMenuAction::addToLibrary, "mb1"},
                                    {"File somewhere else", TriageMenuAction::fileElsewhere, ""}}));
}

// A repository without manuscripts leaves only the entry for a new reference.
TEST(TriageMenus, AssignMenuWithoutManuscripts) {
  TriageHarness harness;
  harness.model->applyRepositories({triageRepository(kMenusArchiveA, "A", 48, 11)});
  EXPECT_EQ(menusOutline(assignMenu(*harness.model)), std::vector<std::string>{"New by reference…"});
}

// With no repositories, the place menu offers only All places. Located UUID repositories then
// appear in a second section. placeLabel shows an ad hoc place's title or a known repository's
// title, and falls back to "Place" for a UUID with no located repository.
TEST(TriageMenus, PlaceMenuAndLabel) {
  TriageHarness harness;
  EXPECT_EQ(menusOutline(placeMenu(*harness.model)), std::vector<std::string>{"All places"});
  EXPECT_FALSE(harness.model->hasLocatedTargets().get());

  menusWindow(harness);
  EXPECT_TRUE(harness.model->hasLocatedTargets().get());
  const auto menu = placeMenu(*harness.model);
  EXPECT_EQ(menusOutline(menu), (std::vector<std::string>{"All places", "---", "A", "B"}));
  EXPECT_EQ(menu.sections[0].entries[0], (MenuEntry{"All places", TriageMenuAction::place, ""}));
  // The target is the uuidString form, which chooseMenuEntry parses back when the entry is chosen.
  EXPECT_EQ(menu.sections[1].entries[1].target, base::UUID::parse(kMenusArchiveB)->uuidString());

  struct Case {
    photos::PlaceFilter filter;
    std::string label;
  };
  const std::vector<Case> cases = {
      {photos::PlaceFilter::all(), "All places"},
      {photos::PlaceFilter::adHoc("Reading room", 1, 2), "Reading room"},
      {photos::PlaceFilter::repository(*base::UUID::parse(kMenusArchiveB)), "B"},
      {photos::PlaceFilter::repository(*base::UUID::parse("00000000-0000-0000-0000-0000000000ff")), "Place"},
  };
  for (const auto& c : cases) {
    harness.model->setPlaceFilter(c.filter);
    EXPECT_EQ(placeLabel(*harness.model), c.label);
  }
  // The filtered repository loses its location: the filter stays, the label falls back.
  harness.model->setPlaceFilter(photos::PlaceFilter::repository(*base::UUID::parse(kMenusArchiveA)));
  harness.model->applyRepositories({triageRepository(kMenusArchiveA, "A", std::nullopt, std::nullopt)});
  EXPECT_EQ(placeLabel(*harness.model), "Place");
}

// With no selection, locateMenu offers a single disabled prompt. Otherwise the request's
// repository name is trimmed of whitespace, including a no-break space and a newline. If it
// matches a repository title, it adds a suggestion section; it is also proposed as the new
// repository's name. Located repositories read "Move … here" and the others "Locate … here".
TEST(TriageMenus, LocateMenuBySelectionAndRequest) {
  struct Case {
    const char* name;
    std::optional<std::string> requestRepository;
    bool withRepositories;
    std::unordered_set<std::string> selection;
    std::vector<std::string> outline;
    std::string proposedName;
  };
  const std::vector<Case> cases = {
      {"nothing selected", " A ", true, {}, {"Select photographs taken there first (disabled)"}, ""},
      {"suggested repository, name trimmed",
       " \u00a0A\n",
       true,
       {"u0"},
       {"A (this item)", "---", "Move A here", "Move B here", "Locate Lat only here", "Locate GD_16/1 here", "---",
        "New repository…"},
       "A"},
      {"no suggestion",
       "Elsewhere",
       true,
       {"u0"},
       {"Move A here", "Move B here", "Locate Lat only here", "Locate GD_16/1 here", "---", "New repository…"},
       "Elsewhere"},
      {"no repositories, no request repository", std::nullopt, false, {"u0"}, {"New repository…"}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TriageHarness harness;
    harness.model->setTarget(uploadTarget("conn", std::nullopt, c.requestRepository));
    if (c.withRepositories) {
      menusWindow(harness);
    } else {
      harness.show({triageAsset("u0", utcDate(2024, 5, 1, 10), 10, 10)});
    }
    harness.model->setSelection(c.selection);
    const auto menu = locateMenu(*harness.model);
    EXPECT_EQ(menusOutline(menu), c.outline);
    // The disabled menu has no New repository entry, so the remaining checks apply only to cases
    // with a selection.
    if (c.selection.empty()) continue;
    EXPECT_EQ(menu.sections.back().entries.back(),
              (MenuEntry{"New repository…", TriageMenuAction::newRepository, c.proposedName}));
    for (const auto& section : menu.sections) {
      for (const auto& entry : section.entries) {
        // Every locate entry must carry a target, the repository id that chooseMenuEntry acts on.
        if (entry.action == TriageMenuAction::locate) {
          EXPECT_FALSE(entry.target.empty()) << entry.label;
        }
      }
    }
  }
}

// Assign with an unknown id keeps the current assignment, and fileElsewhere clears it. A place
// target that does not parse as a UUID leaves the filter as it is; an empty target resets it to
// all places. Sheet actions pass their target as the draft or the proposed name.
TEST(TriageMenus, ChoosingEntriesChangesTheModelOrAsksForASheet) {
  TriageHarness harness;
  menusWindow(harness);
  auto& model = *harness.model;
  std::vector<std::string> asked;
  const TriageSheetRequests sheets{
      .openReferenceSheet = [&](const std::string& draft) { asked.push_back("reference:" + draft); },
      .openNewRepositorySheet = [&](const std::string& name) { asked.push_back("repository:" + name); },
  };

  chooseMenuEntry(model, sheets, TriageMenuAction::assign, "mb1");
  EXPECT_EQ(model.assignment().get(), menusManuscript("mb1", "MS 3", "B"));
  chooseMenuEntry(model, sheets, TriageMenuAction::assign, "gone");
  EXPECT_EQ(model.assignment().get(), menusManuscript("mb1", "MS 3", "B"));
  chooseMenuEntry(model, sheets, TriageMenuAction::fileElsewhere, "");
  EXPECT_EQ(model.assignment().get(), std::nullopt);

  const auto archiveB = photos::PlaceFilter::repository(*base::UUID::parse(kMenusArchiveB));
  chooseMenuEntry(model, sheets, TriageMenuAction::place, placeMenu(model).sections[1].entries[1].target);
  EXPECT_EQ(model.placeFilter().get(), archiveB);
  EXPECT_EQ(harness.displayedIds(), std::vector<std::string>{"b0"});
  chooseMenuEntry(model, sheets, TriageMenuAction::place, "not a uuid");
  EXPECT_EQ(model.placeFilter().get(), archiveB);
  chooseMenuEntry(model, sheets, TriageMenuAction::place, "");
  EXPECT_EQ(model.placeFilter().get(), photos::PlaceFilter::all());

  chooseMenuEntry(model, sheets, TriageMenuAction::newByReference, "");
  chooseMenuEntry(model, sheets, TriageMenuAction::newRepository, "Abbey");
  chooseMenuEntry(model, sheets, "no-such-action", "x");
  // Only the two sheet requests were recorded; the unknown action string changed nothing.
  EXPECT_EQ(asked, (std::vector<std::string>{"reference:", "repository:Abbey"}));
}

// Entries that start an operation start it on the entry's repository or manuscript.
TEST(TriageMenus, ChoosingEntriesStartsCatalogueOperations) {
  orvale::testkit::FakeService service;
  orvale::testkit::FakeCatalogue catalogue{service};
  // Both repositories belong to connection "conn", the one the model's target names below.
  const auto abbey = catalogue.addRepository("Abbey", "", "conn");
  const auto psalter = catalogue.addManuscript(abbey, "Psalter", "MS 1", "conn");
  catalogue.addRepository("Cathedral", "", "conn");
  TriageHarness harness;
  auto& model = *harness.model;
  model.setClient(std::make_shared<api::OrvaleClient>(service.baseURL(), api::OrvaleClientSurface::macos,
                                                      [] { return std::optional<std::string>("tok"); }));
  model.setTarget(uploadTarget("conn"));
  model.reloadLocations();
  harness.show({triageAsset("p", utcDate(2024, 5, 1, 10), 48.5, 11.5)});
  model.setSelection({"p"});

  std::string cathedral;
  for (const auto& repository : model.repositories().get())
    if (repository.title == "Cathedral") cathedral = repository.id;
  ASSERT_FALSE(cathedral.empty());
  // Locating from one photograph at 48.5, 11.5 reports that position and makes Cathedral the
  // single target.
  chooseMenuEntry(model, {}, TriageMenuAction::locate, cathedral);
  EXPECT_EQ(model.statusMessage().get(), "Cathedral located at 48.50000, 11.50000 from 1 photograph.");
  ASSERT_EQ(model.targets().get().size(), 1u);
  EXPECT_EQ(model.targets().get()[0].title, "Cathedral");

  chooseMenuEntry(model, {}, TriageMenuAction::assign, psalter);
  // An addToLibrary target other than the assigned manuscript's id adds nothing, as the item key
  // that stays empty shows.
  chooseMenuEntry(model, {}, TriageMenuAction::addToLibrary, "another manuscript");
  EXPECT_EQ(catalogue.itemKeyOf(psalter, "conn"), "");
  chooseMenuEntry(model, {}, TriageMenuAction::addToLibrary, psalter);
  EXPECT_EQ(model.statusMessage().get(), "Added MS 1 to your library.");
  // After the add, the catalogue holds an item key and the model's assignment reports an item.
  EXPECT_NE(catalogue.itemKeyOf(psalter, "conn"), "");
  ASSERT_TRUE(model.assignment().get());
  EXPECT_TRUE(model.assignment().get()->hasItem());
}

}  // namespace
}  // namespace orvale::app
