#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "temp_folder.hpp"
#include "triage/unconfirmed_uploads.hpp"

namespace orvale::app {
namespace {

namespace fs = std::filesystem;
using Entry = ImportedCache::Entry;

std::vector<std::string> namesIn(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& item : fs::directory_iterator(folder)) names.push_back(item.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// What stands in the connection's file's place, or what keeps it from being read just now. Tests
// may run as root, whom no file mode stops: a read that fails now comes through the opener.
struct Hindrance {
  const char* name;
  // Puts it in place; `file` holds the first batch's entries.
  std::function<void(const fs::path& file, const fs::path& elsewhere)> make;
  // Opens the file as the app would, or fails as the disk would now (none: the app's own way).
  std::function<int(const fs::path&)> open;
  // Bytes read that are no record, or no file in its place: set aside, and a new file made.
  bool corrupt;
};

std::function<int(const fs::path&)> failingWith(int error) {
  return [error](const fs::path&) {
    errno = error;
    return -1;
  };
}

const Hindrance kHindrances[] = {
    {"too many open files", [](const fs::path&, const fs::path&) {}, failingWith(EMFILE), false},
    {"I/O error", [](const fs::path&, const fs::path&) {}, failingWith(EIO), false},
    {"permission denied", [](const fs::path&, const fs::path&) {}, failingWith(EACCES), false},
    {"opened but its bytes cannot be read", [](const fs::path&, const fs::path&) {},
     [](const fs::path& file) { return ::open(file.c_str(), O_WRONLY | O_CLOEXEC); }, false},
    {"bytes that are no record",
     [](const fs::path& file, const fs::path&) { std::ofstream(file, std::ios::binary) << "{\"sha256s\":[\"aa\"],"; },
     nullptr, true},
    {"a link in its place",
     [](const fs::path& file, const fs::path& elsewhere) {
       fs::rename(file, elsewhere);
       fs::create_symlink(elsewhere, file);
     },
     nullptr, true},
    {"a folder in its place",
     [](const fs::path& file, const fs::path&) {
       fs::remove(file);
       fs::create_directory(file);
     },
     nullptr, true},
};

// The file lists what the service may hold without its bytes: a change never starts from an
// empty reading of a file that could not be read, and one that is no record is kept aside.
TEST(UnconfirmedUploads, AFileThatCannotBeUsedIsNeverRewrittenFromAnEmptyReading) {
  for (const auto& h : kHindrances) {
    SCOPED_TRACE(h.name);
    testkit::TempFolder temp;
    auto log = std::make_shared<base::RecordingLogSink>();
    const fs::path records = temp.path() / "imported";
    const UnconfirmedUploads plain({.directory = records, .log = log});
    plain.add("conn", {"aa"}, {"a.jpg"});
    const fs::path folder = UnconfirmedUploads::folderIn(records);
    const fs::path file = folder / "conn.json";
    const fs::path elsewhere = temp.path() / "elsewhere.json";
    h.make(file, elsewhere);
    const std::string before = fs::is_regular_file(fs::symlink_status(file)) ? testkit::fileBytes(file) : "";
    const UnconfirmedUploads hindered({.directory = records, .log = log, .openRecord = h.open});

    EXPECT_EQ(hindered.read("conn"), std::nullopt) << "what it holds is unknown, not nothing";
    if (!h.corrupt) {
      EXPECT_THROW(hindered.add("conn", {"bb"}, {"b.jpg"}), UnconfirmedUploads::Unwritable);
      hindered.remove("conn", {"aa"}, {"a.jpg"});
      EXPECT_EQ(testkit::fileBytes(file), before);
      EXPECT_EQ(namesIn(folder), std::vector<std::string>{"conn.json"});
      EXPECT_FALSE(log->linesIn("triage").empty());
      // Once it can be read again, the next batch joins every entry it held.
      EXPECT_EQ(plain.add("conn", {"bb"}, {"b.jpg"}), (Entry{{"aa"}, {"a.jpg"}}));
      EXPECT_EQ(plain.read("conn"), (Entry{{"aa", "bb"}, {"a.jpg", "b.jpg"}}));
      continue;
    }
    const auto setAside = [&] {
      std::vector<fs::path> aside;
      for (const auto& item : fs::directory_iterator(folder))
        if (item.path().filename().string().starts_with("conn.json.corrupt-")) aside.push_back(item.path());
      return aside;
    };
    EXPECT_EQ(hindered.add("conn", {"bb"}, {"b.jpg"}), Entry{}) << "a new list";
    EXPECT_EQ(plain.read("conn"), (Entry{{"bb"}, {"b.jpg"}}));
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(file)));
    const auto aside = setAside();
    EXPECT_EQ(aside.size(), 1u);
    if (aside.size() != 1) continue;
    // The log names the file that was set aside and what became of it.
    const auto lines = log->linesIn("triage");
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back().message.find("The list of unconfirmed uploads " + file.string() + " could not be used ("),
              0u)
        << lines.back().message;
    EXPECT_NE(lines.back().message.find("kept as " + aside.front().filename().string()), std::string::npos)
        << lines.back().message;
    if (!before.empty()) {
      EXPECT_EQ(testkit::fileBytes(aside.front()), before);
    }
    EXPECT_EQ(fs::is_symlink(fs::symlink_status(aside.front())), fs::exists(elsewhere)) << "the link itself moved";
    if (fs::exists(elsewhere)) {
      EXPECT_EQ(testkit::fileBytes(elsewhere), R"({"sha256s":["aa"],"localIdentifiers":["a.jpg"]})")
          << "a link's target is never written";
    }
  }
}

TEST(UnconfirmedUploads, EntriesComeOutOnlyWhenTakenOut) {
  testkit::TempFolder temp;
  const UnconfirmedUploads unconfirmed({.directory = temp.path() / "imported"});
  EXPECT_EQ(unconfirmed.read("conn"), Entry{}) << "no file yet";
  unconfirmed.add("conn", {"aa", "bb"}, {"a.jpg", "b.jpg"});
  unconfirmed.remove("conn", {"aa"}, {"a.jpg"});
  unconfirmed.remove("conn", {"zz"}, {});
  EXPECT_EQ(unconfirmed.read("conn"), (Entry{{"bb"}, {"b.jpg"}}));
  EXPECT_EQ(unconfirmed.read("other"), Entry{});
}

}  // namespace
}  // namespace orvale::app
