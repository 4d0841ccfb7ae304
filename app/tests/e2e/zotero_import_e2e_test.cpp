// The whole Zotero import road in the application: the page asks, the window reads the local
// Zotero library, the service stages it, the attachment files are copied from the data directory
// the Zotero profile names, and the files that cannot be copied are listed for the user.

#include <gtest/gtest.h>

#include <gtkmm/button.h>
#include <gtkmm/label.h>

#include <fstream>

#include "application_fixture.hpp"
#include "orvale/base/md5.hpp"
#include "orvale/testing/fake_local_import.hpp"
#include "orvale/testing/fake_zotero.hpp"
#include "ui/zotero_import_window.hpp"

namespace orvale::app {
namespace {

using Phase = ZoteroImportPhase;

// Every label text in the widget tree, in order.
void collectLabels(Gtk::Widget& widget, std::vector<std::string>& out) {
  if (auto* label = dynamic_cast<Gtk::Label*>(&widget)) out.push_back(label->get_text());
  for (auto* child = widget.get_first_child(); child; child = child->get_next_sibling()) collectLabels(*child, out);
}

void writeFile(const std::filesystem::path& file, const std::string& bytes) {
  std::filesystem::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary) << bytes;
}

class ZoteroImportRoad : public gui::ApplicationFixture {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/orvale-zotero-home-XXXXXX";
    home = mkdtemp(pattern);
    // Not the default "~/Zotero": the data directory is found through the profile's preferences.
    dataDirectory = home / "Documents" / "Zotero Data";
    writeFile(home / ".zotero" / "zotero" / "x1y2z3.default" / "prefs.js",
              "user_pref(\"extensions.zotero.dataDir\", \"" + dataDirectory.string() + "\");\n");
    const auto storage = dataDirectory / "storage";
    for (const char* key : {"A2345678", "E2345678", "F2345678", "G2345678", "H2345678"})
      writeFile(storage / key / (std::string(key) + ".pdf"), std::string("%PDF single ") + key);
    writeFile(storage / "B2345678" / "index.html", "<html>snapshot</html>");
    writeFile(storage / "B2345678" / "style.css", "body {}");
    std::filesystem::create_directories(storage / "C2345678");  // missing: never downloaded
    writeFile(storage / "D2345678" / "empty.pdf", "");

    zotero.addCollection(R"({"key":"K2345678","name":"Letters"})");
    zotero.addItem(R"({"key":"P2345678","itemType":"book","title":"On Reading","collections":["K2345678"]})");
    for (const char* key : {"A2345678", "E2345678", "F2345678", "G2345678", "H2345678"})
      addAttachment(key, std::string(key) + ".pdf", "imported_file", "application/pdf");
    addAttachment("B2345678", "index.html", "imported_url", "text/html");
    addAttachment("C2345678", "missing.pdf", "imported_file", "application/pdf");
    addAttachment("D2345678", "empty.pdf", "imported_file", "application/pdf");
    // Enough notes for three pages, so reading shows its progress.
    zotero.addGeneratedItems(240);
    zotero.delayLaterItemPages(std::chrono::milliseconds(1500));
    // Slow enough uploads that the copying can be seen with its issues.
    imports.storage().delayReplies(std::chrono::milliseconds(400));
  }
  void TearDown() override {
    ApplicationFixture::TearDown();
    std::filesystem::remove_all(home);
  }

  void addAttachment(const std::string& key, const std::string& name, const char* linkMode, const char* type) {
    zotero.addItem(R"({"key":")" + key + R"(","itemType":"attachment","linkMode":")" + linkMode + R"(","filename":")" +
                   name + R"(","parentItem":"P2345678","contentType":")" + type + R"(","mtime":1700000000000})");
  }

  ZoteroImportWindow* window() { return dynamic_cast<ZoteroImportWindow*>(app->auxiliaryWindow("zotero-import")); }
  const Phase& phase() { return window()->session().phase().get(); }
  bool waitForPhase(const std::function<bool(const Phase&)>& reached) {
    return gui::waitUntil([&] { return window() && reached(phase()); });
  }
  // A render can miss while the window is between frames: tried until one is drawn.
  void screenshot(const char* name) {
    EXPECT_TRUE(gui::waitUntil([&] {
      return gui::saveScreenshot(GTK_WIDGET(window()->gobj()), gui::artefactsDirectory() / name);
    })) << name;
  }

  orvale::testkit::FakeLocalImport imports{service};
  orvale::testkit::FakeZotero zotero{service};
  std::filesystem::path home, dataDirectory;
};

TEST_F(ZoteroImportRoad, APageRequestCopiesTheLibraryAndListsTheFilesNeedingAttention) {
  ApplicationOptions options;
  options.zoteroBaseURL = zotero.baseURL();
  options.zoteroProbeTimeout = testkit::kPatientZoteroProbe;
  options.zoteroHome = home;
  ASSERT_NO_FATAL_FAILURE(start({{"OrvaleAPIBaseURL", service.baseURL()}}, std::move(options)));
  app->bridge().auth()->adopt("zotero-e2e-token-0123456789", 4102444800000.0);
  gui::evaluate(view,
                "window.webkit.messageHandlers.orvale.postMessage({type: 'importZotero', connection_id: 'dest-7'})");

  ASSERT_TRUE(waitForPhase([](const Phase& p) { return p.kind == Phase::Case::reading && p.done > 0; }));
  screenshot("zotero-import-reading.png");

  ASSERT_TRUE(waitForPhase([](const Phase& p) {
    return p.kind == Phase::Case::uploadingFiles && p.issues.size() == 2 && p.done < p.total;
  })) << phase().text;
  screenshot("zotero-import-uploading.png");
  // Collapsing the list while copying keeps it collapsed in the finished window.
  ASSERT_NE(window()->issuePanel(), nullptr);
  EXPECT_TRUE(window()->issuePanel()->get_expanded());
  window()->issuePanel()->set_expanded(false);

  ASSERT_TRUE(waitForPhase([](const Phase& p) { return p.kind == Phase::Case::finished; })) << phase().text;
  screenshot("zotero-import-finished.png");
  ASSERT_NE(window()->issuePanel(), nullptr);
  EXPECT_FALSE(window()->issuePanel()->get_expanded());
  window()->issuePanel()->set_expanded(true);  // a collapsed panel holds no rows

  // The expanded list shows its rows a few frames later.
  std::vector<std::string> labels;
  ASSERT_TRUE(gui::waitUntil([&] {
    labels.clear();
    collectLabels(*window(), labels);
    return std::find(labels.begin(), labels.end(), "missing.pdf") != labels.end() &&
           std::find(labels.begin(), labels.end(), "empty.pdf") != labels.end();
  })) << testing::PrintToString(labels);
  for (const std::string expected :
       {"Import from Zotero", "Import finished with files needing attention",
        "249 references and 6 of 8 files are in your library.", "2 files need attention",
        "Fix these in Zotero, then try only the unfinished files again.", "empty.pdf", "missing.pdf", "On Reading"})
    EXPECT_NE(std::find(labels.begin(), labels.end(), expected), labels.end()) << expected;

  // The service got every item and exactly the files Zotero holds, one at a time.
  EXPECT_EQ(imports.destination(), "dest-7");
  EXPECT_EQ(imports.stagedItems(), 249);
  const auto received = imports.received();
  ASSERT_EQ(received.size(), 6u);
  for (const char* key : {"A2345678", "E2345678", "F2345678", "G2345678", "H2345678"}) {
    ASSERT_TRUE(received.contains(key)) << key;
    EXPECT_EQ(received.at(key).md5, base::md5Hex(std::string("%PDF single ") + key)) << key;
    EXPECT_EQ(received.at(key).contentType, "application/pdf") << key;
  }
  ASSERT_TRUE(received.contains("B2345678"));
  EXPECT_EQ(received.at("B2345678").contentType, "application/zip");
  EXPECT_FALSE(received.contains("C2345678"));
  EXPECT_FALSE(received.contains("D2345678"));
  EXPECT_EQ(imports.storage().maxInFlight(), 1);
  std::vector<std::string> issueFiles;
  for (const auto& issue : phase().issues) issueFiles.push_back(issue.filename);
  EXPECT_EQ(issueFiles, (std::vector<std::string>{"empty.pdf", "missing.pdf"}));

  // The retry imports into the same library and sends nothing twice.
  ASSERT_NE(window()->actionButton(), nullptr);
  EXPECT_EQ(window()->actionButton()->get_label(), "Try files needing attention again");
  window()->actionButton()->activate();
  ASSERT_TRUE(gui::waitUntil([&] { return window()->session().runsStarted() == 2 && !window()->session().running(); },
                             std::chrono::seconds(40)));
  auto starts = service.requestsTo("/api/library/local-import/start");
  ASSERT_EQ(starts.size(), 2u);
  EXPECT_EQ(starts[0].body, starts[1].body);
  EXPECT_EQ(imports.storage().uploadsReceived(), 6);
  EXPECT_EQ(imports.storage().maxInFlight(), 1);
}

}  // namespace
}  // namespace orvale::app
