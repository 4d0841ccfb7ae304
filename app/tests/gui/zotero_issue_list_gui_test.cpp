// The Zotero window's list of files needing attention outlives none of its views: the window
// holds the view in a column it destroys after the list, so nothing the view does as it goes may
// reach back into the list.

#include <gtest/gtest.h>

#include <gtkmm/box.h>
#include <gtkmm/init.h>
#include <gtkmm/listview.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <new>

#include "ui/zotero_issue_list.hpp"

namespace orvale::app {
namespace {

class ZoteroIssueListGui : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    gtk_init();
    Gtk::init_gtkmm_internals();
  }
};

TEST_F(ZoteroIssueListGui, AViewDestroyedAfterItsListWritesNothingIntoTheList) {
  // The list lives in storage of the test's own, so what is written there after it is gone shows.
  alignas(ZoteroIssueList) std::array<std::byte, sizeof(ZoteroIssueList)> storage{};
  std::array<std::byte, sizeof(ZoteroIssueList)> afterDestruction{};
  {
    Gtk::Box column;
    auto* list = new (storage.data()) ZoteroIssueList();
    list->show({{.id = "A2345678",
                 .filename = "letter.pdf",
                 .parentLine = "Letters",
                 .reason = "missing",
                 .advice = "find it",
                 .missingSymbol = true},
                {.id = "B2345678",
                 .filename = "map.tif",
                 .parentLine = std::nullopt,
                 .reason = "too large",
                 .advice = "shrink it",
                 .missingSymbol = false}});
    auto* view = list->makeView();
    column.append(*view);
    list->~ZoteroIssueList();
    afterDestruction = storage;
  }  // the column and the view in it go now, as in the window
  EXPECT_TRUE(std::equal(storage.begin(), storage.end(), afterDestruction.begin()))
      << "the view's handlers wrote into the destroyed list";
}

}  // namespace
}  // namespace orvale::app
