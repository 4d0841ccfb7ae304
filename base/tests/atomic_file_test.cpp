/*
 * Tests writeFileAtomically and AtomicFile in a scratch folder. Each test places files with put,
 * acts on them, then checks contents and the sorted folder listing to prove no temporary file is
 * left behind. A callback run just before the rename, and objects dropped before it, stand in for
 * failures between write and rename. A fixture holds an open descriptor of the folder for the
 * AtomicFile tests.
 */
#include "orvale/base/atomic_file.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <sstream>

#include "orvale/base/unique_fd.hpp"
#include "temporary_folder.hpp"

namespace orvale::base {
namespace {

namespace fs = std::filesystem;

std::string contents(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

void put(const fs::path& file, const std::string& text) { std::ofstream(file, std::ios::binary) << text; }

std::vector<std::string> names(const fs::path& folder) {
  std::vector<std::string> found;
  for (const auto& entry : fs::directory_iterator(folder)) found.push_back(entry.path().filename().string());
  // Sorted so the listing compares equal whatever order the directory yields entries in.
  std::sort(found.begin(), found.end());
  return found;
}

mode_t modeOf(const fs::path& file) {
  struct stat st {};
  ::lstat(file.c_str(), &st);
  return st.st_mode & 07777;
}

// Thrown from the callback so the test can tell it apart from the std::system_error the function
// throws.
struct SimulatedCrash {};

TEST(WriteFileAtomically, ReplacesTheContentsWithExactlyTheGivenMode) {
  test::TemporaryFolder folder;
  const auto file = folder.path() / "settings.json";
  put(file, "old");
  // A restrictive umask shows the requested mode is applied exactly, because fchmod is not
  // narrowed by it.
  const mode_t previousMask = ::umask(077);
  writeFileAtomically(file, "new contents", static_cast<fs::perms>(0755));
  ::umask(previousMask);
  EXPECT_EQ(contents(file), "new contents");
  EXPECT_EQ(modeOf(file), 0755u) << "the umask does not narrow the mode asked for";
  EXPECT_EQ(names(folder.path()), std::vector<std::string>{"settings.json"});

  // A symbolic link at the target is replaced by the file, and what it pointed to is left alone.
  put(folder.path() / "elsewhere", "theirs");
  fs::create_symlink(folder.path() / "elsewhere", folder.path() / "link");
  writeFileAtomically(folder.path() / "link", "ours", static_cast<fs::perms>(0600));
  // The rename replaces the link entry itself, so the name now holds a regular file.
  EXPECT_FALSE(fs::is_symlink(folder.path() / "link"));
  EXPECT_EQ(contents(folder.path() / "link"), "ours");
  EXPECT_EQ(contents(folder.path() / "elsewhere"), "theirs");
}

TEST(WriteFileAtomically, FailureBetweenWriteAndRenameKeepsTheOldFile) {
  test::TemporaryFolder folder;
  const auto file = folder.path() / "settings.json";
  put(file, "old");
  fs::path temporary;
  EXPECT_THROW(writeFileAtomically(file, "new", static_cast<fs::perms>(0600),
                                   [&](const fs::path& written) {
                                     temporary = written;
                                     // Written in full and flushed, beside the untouched old file.
                                     EXPECT_EQ(contents(written), "new");
                                     EXPECT_EQ(written.parent_path(), folder.path());
                                     EXPECT_TRUE(written.filename().string().starts_with(".settings.json."));
                                     EXPECT_EQ(contents(file), "old");
                                     throw SimulatedCrash{};
                                   }),
               SimulatedCrash);
  EXPECT_EQ(contents(file), "old");
  // The AtomicFile destructor unlinked its temporary file as the exception passed through.
  EXPECT_FALSE(fs::exists(temporary)) << "the failed write's temporary file is removed";
  EXPECT_EQ(names(folder.path()), std::vector<std::string>{"settings.json"});
}

TEST(WriteFileAtomically, FailedWriteThrowsAndLeavesNoTemporaryFile) {
  test::TemporaryFolder folder;
  const auto target = folder.path() / "occupied";
  fs::create_directory(target);  // a folder cannot be replaced by a file
  // Renaming a file over a directory fails, and the temporary file is still removed.
  EXPECT_THROW(writeFileAtomically(target, "data", static_cast<fs::perms>(0600)), std::system_error);
  EXPECT_EQ(names(folder.path()), std::vector<std::string>{"occupied"});
  try {
    writeFileAtomically(folder.path() / "missing" / "file", "data", static_cast<fs::perms>(0600));
    FAIL() << "no error";
  } catch (const std::system_error& error) {
    // Opening the missing parent folder fails first, and its errno is carried into the exception.
    EXPECT_EQ(error.code(), std::errc::no_such_file_or_directory);
    EXPECT_NE(std::string(error.what()).find("Could not save"), std::string::npos) << error.what();
  }
}

class AtomicFileIn : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(dir_.valid()); }
  fs::path at(const std::string& name) const { return folder_.path() / name; }

  // Writes and flushes the whole file under its temporary name: ready to be put in place.
  static void writeWhole(AtomicFile& file, std::string_view text, mode_t mode = 0600) {
    ASSERT_EQ(file.open(mode), 0);
    ASSERT_EQ(file.write(text), 0);
    ASSERT_EQ(file.finish(), 0);
  }

  test::TemporaryFolder folder_;
  // Opened during member construction; SetUp asserts it succeeded before any test uses it.
  UniqueFd dir_{::open(folder_.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)};
};

TEST_F(AtomicFileIn, ReplaceSwapsInTheWholeNewFile) {
  put(at("record"), "old");
  {
    AtomicFile file(dir_.get(), ".record.tmp");
    writeWhole(file, "new record");
    EXPECT_EQ(contents(at("record")), "old") << "nothing shows before the rename";
    ASSERT_EQ(file.replace("record"), 0);
  }
  // Leaving the scope ran the destructor, which removes nothing once a successful rename has
  // cleared created_.
  EXPECT_EQ(contents(at("record")), "new record");
  EXPECT_EQ(names(folder_.path()), std::vector<std::string>{"record"});
}

TEST_F(AtomicFileIn, DroppedBeforeTheRenameKeepsTheOldFileAndRemovesItsOwn) {
  put(at("record"), "old");
  {
    AtomicFile file(dir_.get(), ".record.tmp");
    ASSERT_EQ(file.open(0600), 0);
    ASSERT_EQ(file.write("half"), 0);  // a failure here, before finish()
  }
  {
    // Reusing the same temporary name works only because the first object removed its file, since
    // open uses O_EXCL.
    AtomicFile file(dir_.get(), ".record.tmp");
    writeWhole(file, "whole");  // then a failure after the write, before the rename
  }
  EXPECT_EQ(contents(at("record")), "old");
  EXPECT_EQ(names(folder_.path()), std::vector<std::string>{"record"});
}

TEST_F(AtomicFileIn, NeverWritesThroughWhatIsAlreadyThere) {
  put(at("taken.tmp"), "someone else's");
  fs::create_symlink(at("target"), at("link.tmp"));
  {
    AtomicFile file(dir_.get(), "taken.tmp");
    // O_CREAT with O_EXCL refuses any existing entry, a dangling link included, so nothing is
    // written through the link.
    EXPECT_EQ(file.open(0600), EEXIST);
    AtomicFile link(dir_.get(), "link.tmp");
    EXPECT_EQ(link.open(0600), EEXIST);
  }
  // Because open failed, created_ stayed false and the destructor left the file in place.
  EXPECT_EQ(contents(at("taken.tmp")), "someone else's") << "a file it did not create is not removed";
  EXPECT_TRUE(fs::is_symlink(at("link.tmp")));
  EXPECT_FALSE(fs::exists(at("target")));
}

TEST_F(AtomicFileIn, PlaceNewRefusesAnExistingNameAndKeepsBoth) {
  put(at("IMG_1.jpg"), "first");
  {
    AtomicFile file(dir_.get(), ".save.jpg");
    writeWhole(file, "second", 0644);
    // A refused placement leaves the temporary file in place, so a second name can still be tried.
    EXPECT_EQ(file.placeNew("IMG_1.jpg"), EEXIST);
    EXPECT_EQ(file.placeNew("IMG_1 2.jpg"), 0);
  }
  EXPECT_EQ(contents(at("IMG_1.jpg")), "first");
  EXPECT_EQ(contents(at("IMG_1 2.jpg")), "second");
  // A space sorts before a dot, which gives this order.
  EXPECT_EQ(names(folder_.path()), (std::vector<std::string>{"IMG_1 2.jpg", "IMG_1.jpg"}));
}

}  // namespace
}  // namespace orvale::base
