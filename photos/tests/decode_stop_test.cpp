#include <gtest/gtest.h>
#include <unistd.h>

#include <condition_variable>
#include <functional>
#include <mutex>

#include "../src/index_pass.hpp"
#include "../src/source_read_watch.hpp"
#include "library_test_support.hpp"
#include "orvale/photos/image_decoder.hpp"
#include "orvale/photos/metadata_index.hpp"
#include "orvale/photos/photo_export.hpp"
#include "orvale/photos/photo_rotation_service.hpp"

namespace orvale::photos::test {
namespace {

std::filesystem::path pathOf(int fd) {
  std::error_code error;
  return std::filesystem::read_symlink("/proc/self/fd/" + std::to_string(fd), error);
}

// Holds the decode of one file (or of bytes in memory, which only an export preview decodes) at
// its first read at or past an offset until let go, and notes how far its reads got.
class HeldRead {
 public:
  HeldRead(std::filesystem::path file, std::int64_t holdAt) : file_(std::move(file)), holdAt_(holdAt) {
    detail::watchSourceReads([this](int fd, std::int64_t offset) { onRead(fd, offset); });
  }
  ~HeldRead() {
    letGo();
    detail::watchSourceReads({});
  }
  HeldRead(const HeldRead&) = delete;
  HeldRead& operator=(const HeldRead&) = delete;

  // Whether a decode came to the offset; false when none did in the time a hang is given.
  bool reached() {
    return eventually([this] {
      std::lock_guard lock(mutex_);
      return held_;
    });
  }
  void letGo() {
    {
      std::lock_guard lock(mutex_);
      letGo_ = true;
    }
    changed_.notify_all();
  }
  std::int64_t furthest() {
    std::lock_guard lock(mutex_);
    return furthest_;
  }

 private:
  void onRead(int fd, std::int64_t offset) {
    if (fd >= 0 && pathOf(fd) != file_) return;
    std::unique_lock lock(mutex_);
    furthest_ = std::max(furthest_, offset);
    if (held_ || offset < holdAt_) return;
    held_ = true;
    changed_.wait(lock, [this] { return letGo_; });
  }

  const std::filesystem::path file_;
  const std::int64_t holdAt_;
  std::mutex mutex_;
  std::condition_variable changed_;
  bool held_ = false;
  bool letGo_ = false;
  std::int64_t furthest_ = 0;
};

// Each picture takes thousands of reads of its file: a progressive JPEG reads every scan before
// its first row, an interlaced PNG is read whole before the pipeline runs, a baseline JPEG is
// read as its rows are decoded. The index reads no more than a picture's header, but a PNG's
// header is every chunk before its pixels, which may hold megabytes of an editor's own data.
TEST(DecodeStopTest, AStopEndsARunningDecodeAtItsNextReadWithNoPictureAndNothingLogged) {
  LibraryHarness harness;
  const testkit::Bytes editorData(4 << 20, 'e');
  struct Picture {
    const char* name;
    testkit::Bytes bytes;
    // Whether the index reads far into the file to list it.
    bool longHeader;
  };
  const Picture pictures[] = {
      {"progressive.jpg", testkit::progressiveJpeg(3000, 3000, false), false},
      {"baseline.jpg", testkit::plainJpeg(3000, 3000), false},
      {"interlaced.png", *testkit::reencoded(testkit::plainJpeg(1500, 1500), "png[interlace]"), false},
      {"editor data.png", testkit::withPngChunk(*testkit::encodedPicture(640, 480, false, ".png"), "orVa", editorData),
       true},
  };
  for (const auto& picture : pictures) testkit::writeFile(harness.root / picture.name, picture.bytes);
  harness.open().ensureCurrent();
  LibraryImageDecoder decoder(*harness.library);
  PhotoRotationService rotation(*harness.library, {.applicationIdentifier = "app.orvale.Orvale"});
  // Whether the decode gave its picture.
  using Decode = std::function<bool(const std::string&, std::stop_token)>;
  const std::pair<const char*, Decode> decodes[] = {
      {"thumbnail",
       [&](const std::string& name, std::stop_token stop) { return decoder.thumbnail(name, 256, stop).has_value(); }},
      {"full image",
       [&](const std::string& name, std::stop_token stop) { return decoder.fullImage(name, stop).has_value(); }},
      {"export preview",
       [&](const std::string& name, std::stop_token stop) {
         return PhotoLibraryAccess::loadImportPayload(*harness.library, name, {}, stop)
             .record.thumbnailData.has_value();
       }},
      // Its picture is the edit it leaves: a stopped rotation leaves none.
      {"rotation",
       [&](const std::string& name, std::stop_token stop) {
         try {
           rotation.rotate(name, 1, stop);
         } catch (const PhotoRotationError&) {
         }
         return harness.library->edits().edit(name).has_value();
       }},
      // Its picture is the file's listing, which a stopped pass does not store.
      {"index",
       [&](const std::string& name, std::stop_token stop) {
         testkit::TemporaryFolder cache;
         MetadataIndex index(cache.path() / "index.sqlite", harness.root);
         base::RecordingLogSink log;
         detail::PassMemory memory;
         detail::runIndexPass(index, harness.root, log, 1, memory, nullptr, stop);
         return !index.lookup(std::vector<std::string>{name}).empty();
       }},
  };

  for (const auto& picture : pictures) {
    const auto size = static_cast<std::int64_t>(picture.bytes.size());
    for (const auto& [kind, decode] : decodes) {
      if (kind == std::string_view("index") && !picture.longHeader) continue;
      SCOPED_TRACE(std::string(picture.name) + ", " + kind);
      const auto logged = harness.log->lines().size();
      std::stop_source stop;
      {
        // Held an eighth into its file: far from done.
        HeldRead hold(harness.root / picture.name, size / 8);
        bool result = true;
        std::jthread running([&] { result = decode(picture.name, stop.get_token()); });
        ASSERT_TRUE(hold.reached()) << "the decode never read an eighth of its file";
        stop.request_stop();
        hold.letGo();
        running.join();
        EXPECT_FALSE(result);
        // Nothing was read past the point of the stop.
        EXPECT_LT(hold.furthest(), size / 4);
      }
      EXPECT_EQ(harness.log->lines().size(), logged);
      // Without the stop the same decode goes on to its picture.
      EXPECT_TRUE(decode(picture.name, {}));
    }
  }
}

}  // namespace
}  // namespace orvale::photos::test
