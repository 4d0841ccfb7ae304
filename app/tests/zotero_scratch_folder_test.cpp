// Scratch folders of import runs: made locked, removed when the run ends, and those a killed run
// left behind removed later without touching anyone else's.

#include <gtest/gtest.h>

#include <unistd.h>

#include <fstream>
#include <optional>

#include "temp_folder.hpp"
#include "zotero_import/zotero_scratch_folder.hpp"

namespace orvale::app {
namespace {

namespace fs = std::filesystem;

// The scratch folder lives only for the inner block, so leaving it must remove the folder, and the
// file written into it shows that removal takes the folder's contents too.
TEST(ZoteroScratchFolder, MadeInTheTemporaryFolderAndRemovedWithItsContents) {
  testkit::TempFolder temporary;
  fs::path made;
  {
    ZoteroScratchFolder scratch(temporary.path());
    made = scratch.path();
    EXPECT_EQ(made.parent_path(), temporary.path());
    EXPECT_TRUE(made.filename().string().starts_with("orvale-zotero-import-"));
    std::ofstream(made / "KEY.zip") << "archive";
  }
  EXPECT_FALSE(fs::exists(made));
}

TEST(ZoteroScratchFolder, StaleFoldersOfKilledRunsGoOthersStay) {
  testkit::TempFolder temporary, elsewhere;
  const fs::path t = temporary.path();
  auto folderWithCopy = [](const fs::path& folder) {
    fs::create_directories(folder);
    std::ofstream(folder / "copy.pdf") << "a copy of the user's file";
    return folder;
  };
  // Two names with the import prefix, the second with a suffix of a different shape, both of which
  // must go; every other fixture below has one thing wrong for removal.
  const fs::path stale = folderWithCopy(t / "orvale-zotero-import-AbC123");
  const fs::path staleTwo = folderWithCopy(t / "orvale-zotero-import-mig-7");
  // Same suffix but a different prefix, so only the prefix decides which names are candidates.
  const fs::path otherName = folderWithCopy(t / "orvale-zotero-export-AbC123");
  const fs::path linkTarget = folderWithCopy(elsewhere.path() / "kept");
  // The link carries the prefix but points outside the temporary folder; its target's file must
  // survive, and so must the link itself.
  fs::create_directory_symlink(linkTarget, t / "orvale-zotero-import-link00");
  std::ofstream(t / "orvale-zotero-import-file00") << "a file, not a folder";
  std::optional<fs::path> foreign;
  // Without root the foreign-owner case is skipped, since the chown below could not succeed.
  if (::geteuid() == 0) {  // only root can give a folder away
    foreign = folderWithCopy(t / "orvale-zotero-import-theirs");
    ASSERT_EQ(::chown(foreign->c_str(), 4242, 4242), 0);
  }

  // Made before removeStale and sharing the prefix, so only its lock keeps it from being taken for
  // a killed run's folder.
  ZoteroScratchFolder live(t);
  std::ofstream(live.path() / "KEY.zip") << "in use";
  ZoteroScratchFolder::removeStale(t);

  EXPECT_FALSE(fs::exists(stale));
  EXPECT_FALSE(fs::exists(staleTwo));
  EXPECT_TRUE(fs::exists(live.path() / "KEY.zip")) << "a running import's folder is locked";
  EXPECT_TRUE(fs::exists(otherName / "copy.pdf"));
  EXPECT_TRUE(fs::exists(linkTarget / "copy.pdf")) << "a link is never followed";
  EXPECT_TRUE(fs::is_symlink(t / "orvale-zotero-import-link00"));
  EXPECT_TRUE(fs::is_regular_file(t / "orvale-zotero-import-file00"));
  if (foreign) {
    EXPECT_TRUE(fs::exists(*foreign / "copy.pdf")) << "another user's folder";
  }
}

TEST(ZoteroScratchFolder, AMissingTemporaryFolderIsNoFault) {
  testkit::TempFolder temporary;
  // removeStale on a folder that does not exist returns without throwing, while constructing a
  // scratch folder there throws system_error.
  EXPECT_NO_THROW(ZoteroScratchFolder::removeStale(temporary.path() / "none"));
  EXPECT_THROW(ZoteroScratchFolder(temporary.path() / "none"), std::system_error);
}

}  // namespace
}  // namespace orvale::app
