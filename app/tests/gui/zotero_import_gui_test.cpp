// The "Import from Zotero" window in the application, from the page's request to the finished
// import, against the fake service and the fake Zotero server.

#include <gtest/gtest.h>

#include <gtkmm/button.h>
#include <gtkmm/label.h>

#include <fstream>

#include "application_fixture.hpp"
#include "orvale/testing/fake_local_import.hpp"
#include "orvale/testing/fake_zotero.hpp"
#include "ui/zotero_import_window.hpp"

namespace orvale::app {
namespace {

// Every label text in the widget tree, in order.
void collectLabels(Gtk::Widget& widget, std::vector<std::string>& out) {
  // Walks the tree depth first, adding a widget's own label text before any of its descendants',
  // so the texts follow the tree's order.
  if (auto* label = dynamic_cast<Gtk::Label*>(&widget)) out.push_back(label->get_text());
  for (auto* child = widget.get_first_child(); child; child = child->get_next_sibling()) collectLabels(*child, out);
}

class ZoteroImportWindowGui : public gui::ApplicationFixture {
 protected:
  // Builds a Zotero home whose storage holds one readable PDF, one attachment folder with no file
  // and one empty PDF. It registers in the fake server a book with three attachments pointing at
  // those folders, so a run should bring in one file and leave two needing attention.
  void SetUp() override {
    char pattern[] = "/tmp/orvale-zotero-home-XXXXXX";
    home = mkdtemp(pattern);
    const auto storage = home / "Zotero" / "storage";
    std::filesystem::create_directories(storage / "A2345678");
    std::ofstream(storage / "A2345678" / "paper.pdf") << "%PDF paper";
    std::filesystem::create_directories(storage / "C2345678");  // missing
    std::filesystem::create_directories(storage / "D2345678");
    std::ofstream(storage / "D2345678" / "empty.pdf");  // empty
    // The book is the parentItem that each attachment below names.
    zotero.addItem(R"({"key":"P2345678","itemType":"book","title":"On Reading"})");
    for (const auto& [key, name] : std::vector<std::pair<std::string, std::string>>{
             {"A2345678", "paper.pdf"}, {"C2345678", "missing.pdf"}, {"D2345678", "empty.pdf"}})
      zotero.addItem(R"({"key":")" + key + R"(","itemType":"attachment","linkMode":"imported_file","filename":")" +
                     name + R"(","parentItem":"P2345678","contentType":"application/pdf","mtime":1700000000000})");
  }
  void TearDown() override {
    ApplicationFixture::TearDown();
    std::filesystem::remove_all(home);
  }

  // Null until the page's request has opened the window, which is why the test polls it before
  // use.
  ZoteroImportWindow* window() { return dynamic_cast<ZoteroImportWindow*>(app->auxiliaryWindow("zotero-import")); }

  orvale::testkit::FakeLocalImport imports{service};
  orvale::testkit::FakeZotero zotero{service};
  std::filesystem::path home;
};

TEST_F(ZoteroImportWindowGui, APageRequestRunsTheImportToFilesNeedingAttention) {
  ApplicationOptions options;
  options.zoteroBaseURL = zotero.baseURL();
  options.zoteroHome = home;
  ASSERT_NO_FATAL_FAILURE(start({{"OrvaleAPIBaseURL", service.baseURL()}}, std::move(options)));
  app->bridge().auth()->adopt("zotero-gui-token-0123456789", 4102444800000.0);
  // The connection id in this request is what the import's destination is later checked against.
  gui::evaluate(view, "window.webkit.messageHandlers.orvale.postMessage({type: 'importZotero', connection_id: 'dest-7'})");

  ASSERT_TRUE(gui::waitUntil([&] { return window() != nullptr; }));
  // The import runs on its own, so the test waits up to 30 seconds for the finished phase and
  // prints the phase text if it never comes.
  ASSERT_TRUE(gui::waitUntil([&] { return window()->session().phase().get().kind == ZoteroImportPhase::Case::finished; },
                             std::chrono::seconds(30)))
      << window()->session().phase().get().text;
  gui::settle(std::chrono::milliseconds(300));
  EXPECT_TRUE(gui::saveScreenshot(GTK_WIDGET(window()->gobj()), gui::artefactsDirectory() / "zotero-import-finished.png"));

  std::vector<std::string> labels;
  collectLabels(*window(), labels);
  // Each expected literal is copied into a std::string, so std::find compares text, not pointers.
  for (const std::string expected :
       {"Import from Zotero", "Import finished with files needing attention",
        "4 references and 1 of 3 files are in your library.", "2 files need attention",
        "Fix these in Zotero, then try only the unfinished files again.", "empty.pdf", "missing.pdf", "On Reading"})
    EXPECT_NE(std::find(labels.begin(), labels.end(), expected), labels.end()) << expected;
  EXPECT_EQ(imports.destination(), "dest-7");
  EXPECT_EQ(imports.received().size(), 1u);
  ASSERT_NE(window()->actionButton(), nullptr);
  EXPECT_EQ(window()->actionButton()->get_label(), "Try files needing attention again");

  // The retry imports into the same library and sends nothing twice.
  window()->actionButton()->activate();
  // Waits both for the second run to have started and for the session to be idle, so the request
  // log read below is complete.
  ASSERT_TRUE(gui::waitUntil([&] { return window()->session().runsStarted() == 2 && !window()->session().running(); },
                             std::chrono::seconds(30)));
  auto starts = service.requestsTo("/api/library/local-import/start");
  ASSERT_EQ(starts.size(), 2u);
  EXPECT_EQ(starts[0].body, starts[1].body);
  // One upload across both runs: the file already sent in the first run is not uploaded again by
  // the retry.
  EXPECT_EQ(imports.storage().uploadsReceived(), 1);
  EXPECT_EQ(imports.storage().maxInFlight(), 1);
}

}  // namespace
}  // namespace orvale::app
