/*
 * Tests exporting a library video as a copy in a private export folder. Each copy gets a fresh
 * name made of 36 hex-and-dash characters, a dash and the original file name, cut to fit the
 * 255-byte file name limit without splitting a UTF-8 character. Photos, absent files and paths
 * outside the root are refused with assetUnavailable. An export folder that others can enter, or
 * that is a symlink, is refused. A failed or stopped copy leaves no file behind. With no folder
 * configured, the library makes a fresh 0700 temporary folder and keeps returning it.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <chrono>
#include <fstream>
#include <future>
#include <iterator>
#include <stop_token>

#include "library_test_support.hpp"
#include "orvale/photos/errors.hpp"
#include "orvale/photos/photo_library_access.hpp"

namespace orvale::photos::test {
namespace {

using PhotoLibraryAccess::exportVideo;

// Reads the whole file as raw bytes, for comparing copies.
std::string bytesOf(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// Counts entries, so a leftover partial copy shows up as nonzero.
size_t filesIn(const std::filesystem::path& folder) {
  return static_cast<size_t>(std::distance(std::filesystem::directory_iterator(folder), {}));
}

class VideoExportTest : public ::testing::Test {
 protected:
  void SetUp() override {
    harness_.video("clips/IMG_0042.MOV", utc(2024, 5, 1, 9), 25, 10);
    harness_.photo("photo.jpg", utc(2024, 5, 1, 10));
    harness_.open();
  }
  LibraryHarness harness_;
};

TEST_F(VideoExportTest, CopiesTheVideoUnderAFreshNameInAPrivateFolder) {
  auto first = exportVideo(*harness_.library, "clips/IMG_0042.MOV");
  auto second = exportVideo(*harness_.library, "clips/IMG_0042.MOV");

  EXPECT_EQ(first.filename, "IMG_0042.MOV");
  EXPECT_NEAR(first.durationSeconds, 2.5, 0.05);
  EXPECT_EQ(first.fileURL.parent_path(), harness_.exports);
  const std::string name = first.fileURL.filename().string();
  // 36 prefix characters, a dash, then the original name: 36 + 1 + 12 = 49 for IMG_0042.MOV.
  ASSERT_EQ(name.size(), 36 + 1 + first.filename.size());
  EXPECT_EQ(name.substr(36), "-IMG_0042.MOV");
  EXPECT_EQ(name.find_first_not_of("0123456789ABCDEF-"), 37u);
  // Two exports of the same video never reuse a name.
  EXPECT_NE(first.fileURL, second.fileURL);
  EXPECT_EQ(bytesOf(first.fileURL), bytesOf(harness_.root / "clips/IMG_0042.MOV"));

  struct stat folder {};
  ASSERT_EQ(::stat(harness_.exports.c_str(), &folder), 0);
  // Only the owner may read, write or enter the export folder.
  EXPECT_EQ(folder.st_mode & 0777, 0700u);
}

TEST_F(VideoExportTest, AVideoWithALongNameStillExports) {
  // 254 bytes, é being two: as long as a file name may be.
  const std::string name = std::string(248, 'v') + "\xC3\xA9" + ".MOV";
  harness_.video("clips/" + name, utc(2024, 5, 1, 9));
  auto exported = exportVideo(*harness_.library, "clips/" + name);
  EXPECT_EQ(exported.filename, name);
  const std::string written = exported.fileURL.filename().string();
  // 36 + 1 + 254 = 291 bytes is over the limit, so the stem is cut to give exactly 255 while
  // keeping ".MOV".
  EXPECT_EQ(written.size(), 255u);
  EXPECT_EQ(written.substr(36, 1), "-");
  EXPECT_EQ(written.substr(written.size() - 4), ".MOV");
  EXPECT_EQ(bytesOf(exported.fileURL), bytesOf(harness_.root / "clips" / name));

  // A cut within a character takes the whole character.
  const std::string accents = std::string(213, 'v') + "\xC3\xA9\xC3\xA9.mov";
  harness_.video(accents, utc(2024, 5, 1, 9));
  const std::string cut = exportVideo(*harness_.library, accents).fileURL.filename().string();
  EXPECT_EQ(cut.size(), 254u);
  EXPECT_EQ(cut.substr(cut.size() - 5), "v.mov");
}

TEST_F(VideoExportTest, RefusesWhatIsNoVideo) {
  // A photo, a missing file and a path leaving the root all fail the same way.
  for (const std::string identifier : {"photo.jpg", "absent.mov", "../clips/IMG_0042.MOV"}) {
    try {
      exportVideo(*harness_.library, identifier);
      ADD_FAILURE() << identifier;
    } catch (const PhotoImportError& error) {
      EXPECT_EQ(error, PhotoImportError::assetUnavailable(identifier));
    }
  }
}

TEST_F(VideoExportTest, RefusesAnExportFolderOthersCanEnter) {
  std::filesystem::create_directories(harness_.exports);
  ::chmod(harness_.exports.c_str(), 0777);
  EXPECT_THROW(exportVideo(*harness_.library, "clips/IMG_0042.MOV"), PhotoLibraryChangeError);
  // The refusal comes before any copy is written.
  EXPECT_EQ(filesIn(harness_.exports), 0u);

  std::filesystem::remove(harness_.exports);
  // A symlink to an otherwise private folder is refused as well.
  std::filesystem::create_directory_symlink(harness_.temp.path(), harness_.exports);
  EXPECT_THROW(exportVideo(*harness_.library, "clips/IMG_0042.MOV"), PhotoLibraryChangeError);
}

TEST_F(VideoExportTest, AFailedCopyLeavesNoPartialFile) {
  // Done before the size limit so that only the copy runs into it.
  harness_.library->ensureCurrent();
  harness_.library->videoExportFolder();
  // Let writes beyond a few bytes fail, as on a full disk.
  rlimit previous{};
  ::getrlimit(RLIMIT_FSIZE, &previous);
  // Ignoring SIGXFSZ turns an oversized write into a failing call instead of a killed process.
  auto previousHandler = ::signal(SIGXFSZ, SIG_IGN);
  rlimit small = previous;
  small.rlim_cur = 512;
  ::setrlimit(RLIMIT_FSIZE, &small);
  EXPECT_THROW(exportVideo(*harness_.library, "clips/IMG_0042.MOV"), PhotoLibraryChangeError);
  ::setrlimit(RLIMIT_FSIZE, &previous);
  ::signal(SIGXFSZ, previousHandler);
  EXPECT_EQ(filesIn(harness_.exports), 0u);
}

TEST_F(VideoExportTest, AStopDuringTheCopyEndsItAndLeavesNoPartialFile) {
  // A hole pads the video to 4 GiB: its copy is still running when the stop comes, and the test
  // stops it long before it could end.
  harness_.video("clips/long.mov", utc(2024, 5, 1, 9), 25, 10);
  // 4 << 30 bytes, a sparse hole after the real video data.
  std::filesystem::resize_file(harness_.root / "clips/long.mov", std::uintmax_t{4} << 30);
  harness_.library->ensureCurrent();
  ASSERT_TRUE(harness_.library->index().find("clips/long.mov"));
  harness_.library->videoExportFolder();

  std::stop_source stop;
  auto exporting = std::async(std::launch::async,
                              [&] { return exportVideo(*harness_.library, "clips/long.mov", stop.get_token()); });
  // The stop comes once the copy has written its first bytes.
  const auto copying = [&] {
    for (const auto& entry : std::filesystem::directory_iterator(harness_.exports)) {
      std::error_code ignored;
      if (entry.file_size(ignored) > 0) return true;
    }
    return false;
  };
  // Polls until the partial copy has bytes or the export has ended. If it ended first, get() below
  // returns and the test fails.
  while (!copying() && exporting.wait_for(std::chrono::milliseconds(1)) != std::future_status::ready) {
  }
  stop.request_stop();
  try {
    exporting.get();
    ADD_FAILURE() << "the copy ran to its end";
  } catch (const PhotoLibraryChangeError& error) {
    // A stop is reported as operation_canceled, not as a generic failure.
    EXPECT_EQ(error.code(), std::errc::operation_canceled);
  }
  EXPECT_EQ(filesIn(harness_.exports), 0u);
}

TEST(VideoExportFolder, DefaultsToAFreshPrivateTemporaryFolder) {
  LibraryHarness harness;
  FolderPhotoLibrary library(PhotoLibraryConfig{.root = harness.root,
                                                .indexDatabase = harness.cache,
                                                .edits = harness.edits,
                                                .videoExportFolder = std::nullopt,
                                                .log = harness.log,
                                                .readerThreads = 1});
  auto folder = library.videoExportFolder();
  // Repeated calls return the same folder rather than making another.
  EXPECT_EQ(folder, library.videoExportFolder());
  EXPECT_EQ(folder.filename().string().rfind("orvale-videos-", 0), 0u);
  struct stat st {};
  // lstat, so a symlink would show its own mode rather than its target's.
  ASSERT_EQ(::lstat(folder.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  std::filesystem::remove(folder);
}

}  // namespace
}  // namespace orvale::photos::test
