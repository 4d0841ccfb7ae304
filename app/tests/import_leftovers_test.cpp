/*
 * Checks removeImportLeftovers: given the temporary folder, the record folder and the time this
 * run started, it removes only entries that carry this app's naming patterns and predate the
 * start, leaving everything else and any link's target in place, and writes one log line per
 * removal. Each case's expected outcome comes from its name shape and the times set on it below.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>

#include "temp_folder.hpp"
#include "triage/import_leftovers.hpp"

namespace orvale::app {
namespace {

namespace fs = std::filesystem;

TEST(ImportLeftovers, OnlyThisAppsOwnEntriesFromBeforeTheStartGo) {
  testkit::TempFolder temp;
  const fs::path tmp = temp.path() / "tmp";
  const fs::path records = temp.path() / "imported";
  const fs::path unconfirmed = records / "unconfirmed";
  const fs::path elsewhere = temp.path() / "elsewhere";
  for (const auto& folder : {tmp, records, unconfirmed, elsewhere}) fs::create_directories(folder);
  // Times are taken from file_time_type's own clock so that last_write_time can set them directly;
  // one hour each side of the start keeps coarse filesystem timestamps from blurring before and
  // after.
  const auto started = fs::file_time_type::clock::now();
  const auto before = started - std::chrono::hours(1);
  const auto after = started + std::chrono::hours(1);

  const auto file = [](const fs::path& path, fs::file_time_type changed) {
    std::ofstream(path) << "bytes";
    fs::last_write_time(path, changed);
  };
  // A folder with one file in it; the folder's own time is set last.
  const auto folder = [&](const fs::path& path, fs::file_time_type changed, fs::file_time_type inside) {
    fs::create_directory(path);
    file(path / "video.mov", inside);
    fs::last_write_time(path, changed);
  };
  const struct {
    const char* name;
    fs::path path;
    bool removed;
  } cases[] = {
      {"export folder of a killed run", tmp / "orvale-videos-Ab12Cd", true},
      {"export folder still being written into", tmp / "orvale-videos-Xy34Zw", false},
      {"export folder of this run", tmp / "orvale-videos-Qq11Rr", false},
      {"another program's folder", tmp / "other-videos-Ab12Cd", false},
      {"not mkdtemp's name", tmp / "orvale-videos-Ab12Cd7", false},
      {"a link by an export folder's name", tmp / "orvale-videos-Ln00kk", false},
      {"a record's temporary of a killed run", records / ".conn.json.0123456789ab", true},
      {"a write check's temporary of a killed run", records / ".write-check.00ff00ff00ff", true},
      {"a record's temporary of this run", records / ".conn.json.ba9876543210", false},
      {"the record itself", records / "conn.json", false},
      {"a record set aside", records / "conn.json.corrupt-20260101T000000Z", false},
      {"another hidden file", records / ".conn.json.backup", false},
      {"an unconfirmed list's temporary of a killed run", unconfirmed / ".conn.json.0123456789ab", true},
      {"an unconfirmed list's temporary of this run", unconfirmed / ".conn.json.ba9876543210", false},
      {"the unconfirmed list itself", unconfirmed / "conn.json", false},
      {"another program's file among the unconfirmed", unconfirmed / ".conn.json.0123456789ab~", false},
  };
  folder(tmp / "orvale-videos-Ab12Cd", before, before);
  // Its own time predates the start, but the file inside was changed after it, and the case
  // expects this folder kept.
  folder(tmp / "orvale-videos-Xy34Zw", before, after);
  folder(tmp / "orvale-videos-Qq11Rr", after, after);
  folder(tmp / "other-videos-Ab12Cd", before, before);
  folder(tmp / "orvale-videos-Ab12Cd7", before, before);
  folder(elsewhere / "target", before, before);
  // A link named like a killed run's export folder, pointing at a folder whose times all predate
  // the start; the case expects the link kept, and the target is checked after the run.
  fs::create_directory_symlink(elsewhere / "target", tmp / "orvale-videos-Ln00kk");
  for (const auto& c : cases)
    if (c.path.parent_path() != tmp) file(c.path, c.path.filename() == ".conn.json.ba9876543210" ? after : before);

  auto log = std::make_shared<base::RecordingLogSink>();
  removeImportLeftovers({.temporaryFolder = tmp, .recordFolder = records}, started, base::Logger("triage", log));
  // symlink_status looks at the entry itself, so a kept link counts as existing and a removed one
  // as gone, whatever its target.
  for (const auto& c : cases) EXPECT_EQ(!fs::exists(fs::symlink_status(c.path)), c.removed) << c.name;
  EXPECT_TRUE(fs::exists(elsewhere / "target" / "video.mov")) << "a link's target is never touched";
  // Four cases are marked removed, so four lines means one log line per removal.
  EXPECT_EQ(log->linesIn("triage").size(), 4u);

  // Missing folders are nothing to clean.
  removeImportLeftovers({.temporaryFolder = temp.path() / "gone", .recordFolder = {}}, started,
                        base::Logger("triage", log));
}

}  // namespace
}  // namespace orvale::app
