// The "Import from Zotero" window of the running application against the loopback fake service,
// with a library whose files mostly are not on this computer: the window lists thousands of
// files needing attention while the copying goes on, builds row widgets only near what is on
// screen, and keeps its layout.

#include <gtest/gtest.h>

#include <gtkmm/label.h>
#include <gtkmm/listview.h>
#include <gtkmm/progressbar.h>

#include <condition_variable>
#include <fstream>
#include <memory>
#include <mutex>

#include "application_fixture.hpp"
#include "orvale/testing/fake_local_import.hpp"
#include "orvale/testing/fake_zotero.hpp"
#include "ui/zotero_import_window.hpp"

namespace orvale::app {
namespace {

using Phase = ZoteroImportPhase;

constexpr int kMissingFiles = 2000;

template <class W>
void collect(Gtk::Widget& widget, std::vector<W*>& out) {
  if (auto* found = dynamic_cast<W*>(&widget)) out.push_back(found);
  for (auto* child = widget.get_first_child(); child; child = child->get_next_sibling()) collect(*child, out);
}

class ZoteroImportWindowGUI : public gui::ApplicationFixture {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/orvale-zotero-window-XXXXXX";
    home = mkdtemp(pattern);
    // The default data directory, holding only the one file that is on this computer.
    const auto storage = home / "Zotero" / "storage";
    std::filesystem::create_directories(storage / "Z2345678");
    std::ofstream(storage / "Z2345678" / "present.pdf", std::ios::binary) << "%PDF present";
    zotero.addItem(R"({"key":"P2345678","itemType":"book","title":"Collected Letters"})");
    for (int i = 0; i < kMissingFiles; ++i) {
      // Item keys are written in the digits 2 to 9 and capitals.
      std::string key = "M";
      for (int rest = i, digits = 0; digits < 7; ++digits, rest /= 8)
        key.insert(1, 1, static_cast<char>('2' + rest % 8));
      char name[32];
      std::snprintf(name, sizeof name, "letter-%04d.pdf", i);
      addAttachment(key, name);
    }
    addAttachment("Z2345678", "present.pdf");
    // The one upload waits until the test has seen the copying with its issues: however slow the
    // machine, the window cannot finish first.
    imports.storage().onArrival([gate = uploadGate] {
      std::unique_lock lock(gate->mutex);
      gate->opened.wait(lock, [&] { return gate->open; });
      return true;
    });
  }
  void TearDown() override {
    letTheUploadThrough();
    ApplicationFixture::TearDown();
    std::filesystem::remove_all(home);
  }

  void addAttachment(const std::string& key, const std::string& name) {
    zotero.addItem(R"({"key":")" + key + R"(","itemType":"attachment","linkMode":"imported_file","filename":")" + name +
                   R"(","parentItem":"P2345678","contentType":"application/pdf","mtime":1700000000000})");
  }

  ZoteroImportWindow* window() { return dynamic_cast<ZoteroImportWindow*>(app->auxiliaryWindow("zotero-import")); }
  const Phase& phase() { return window()->session().phase().get(); }
  void screenshot(const char* name) {
    EXPECT_TRUE(gui::saveScreenshot(GTK_WIDGET(window()->gobj()), gui::artefactsDirectory() / name)) << name;
  }
  std::vector<std::string> labelTexts() {
    std::vector<Gtk::Label*> labels;
    collect(*window(), labels);
    std::vector<std::string> out;
    for (auto* label : labels)
      if (label->get_mapped()) out.push_back(label->get_text());
    return out;
  }

  struct Gate {
    std::mutex mutex;
    std::condition_variable opened;
    bool open = false;
  };
  void letTheUploadThrough() {
    {
      std::lock_guard lock(uploadGate->mutex);
      uploadGate->open = true;
    }
    uploadGate->opened.notify_all();
  }

  std::shared_ptr<Gate> uploadGate = std::make_shared<Gate>();
  orvale::testkit::FakeLocalImport imports{service};
  orvale::testkit::FakeZotero zotero{service};
  std::filesystem::path home;
};

TEST_F(ZoteroImportWindowGUI, ThousandsOfFilesNeedingAttentionAreListedWhileTheCopyingGoesOn) {
  ApplicationOptions options;
  options.zoteroBaseURL = zotero.baseURL();
  options.zoteroProbeTimeout = testkit::kPatientZoteroProbe;
  options.zoteroHome = home;
  ASSERT_NO_FATAL_FAILURE(start({{"OrvaleAPIBaseURL", service.baseURL()}}, std::move(options)));
  app->bridge().auth()->adopt("zotero-gui-token-0123456789", 4102444800000.0);
  imports.scriptStatus("conn-1", {{"copying_files"}});
  gui::evaluate(view,
                "window.webkit.messageHandlers.orvale.postMessage({type: 'importZotero', connection_id: 'dest-7'})");

  ASSERT_TRUE(gui::waitUntil([&] {
    return window() && phase().kind == Phase::Case::uploadingFiles &&
           phase().issues.size() == static_cast<std::size_t>(kMissingFiles) && phase().done < phase().total;
  }));
  ASSERT_NE(window()->issuePanel(), nullptr);
  EXPECT_TRUE(window()->issuePanel()->get_expanded());
  // The first rows of the list come on screen within a few frames.
  ASSERT_TRUE(gui::waitUntil([&] {
    auto texts = labelTexts();
    return std::find(texts.begin(), texts.end(), "letter-0000.pdf") != texts.end();
  }));
  screenshot("zotero-import-many-issues.png");

  const auto texts = labelTexts();
  for (const std::string expected :
       {"Copying files\u2026", "0 of 2001 files copied", "2000 files need attention",
        "The import is continuing with the remaining files.", "letter-0000.pdf", "Collected Letters",
        "letter-0000.pdf is listed in Zotero, but its file is not on this computer.",
        "Open the attachment in Zotero to download it. If Zotero cannot open it, reattach or remove it there."})
    EXPECT_NE(std::find(texts.begin(), texts.end(), expected), texts.end()) << expected;

  // Row widgets exist only near what is on screen, not one per issue.
  std::vector<Gtk::ListView*> lists;
  collect(*window(), lists);
  ASSERT_EQ(lists.size(), 1u);
  int rows = 0;
  for (auto* row = lists[0]->get_first_child(); row; row = row->get_next_sibling()) ++rows;
  EXPECT_GT(rows, 0);
  EXPECT_LT(rows, 400);

  // The bar and the issue panel sit 14 apart, the bar's title, bar and count line 6 apart.
  std::vector<Gtk::ProgressBar*> bars;
  collect(*window(), bars);
  ASSERT_EQ(bars.size(), 1u);
  auto* barColumn = dynamic_cast<Gtk::Box*>(bars[0]->get_parent());
  ASSERT_NE(barColumn, nullptr);
  EXPECT_EQ(barColumn->get_spacing(), 6);
  auto* outer = dynamic_cast<Gtk::Box*>(barColumn->get_parent());
  ASSERT_NE(outer, nullptr);
  EXPECT_EQ(outer->get_spacing(), 14);
  EXPECT_EQ(barColumn->get_next_sibling(), window()->issuePanel());

  // The copying ends with the same list in the finished panel, which is just as quick to show.
  letTheUploadThrough();
  ASSERT_TRUE(gui::waitUntil([&] { return phase().kind == Phase::Case::finished; })) << phase().text;
  ASSERT_TRUE(gui::waitUntil([&] {
    auto now = labelTexts();
    return std::find(now.begin(), now.end(), "letter-0000.pdf") != now.end();
  }));
  screenshot("zotero-import-many-issues-finished.png");
  const auto finished = labelTexts();
  for (const std::string expected : {"Import finished with files needing attention", "2000 files need attention",
                                     "Fix these in Zotero, then try only the unfinished files again."})
    EXPECT_NE(std::find(finished.begin(), finished.end(), expected), finished.end()) << expected;
  EXPECT_EQ(imports.received().size(), 1u);
}

}  // namespace
}  // namespace orvale::app
