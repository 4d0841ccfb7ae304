#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/capability.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <future>

#include "../src/identifier_encoding.hpp"
#include "../src/index_pass.hpp"
#include "../src/library_scan.hpp"
#include "library_test_support.hpp"

namespace orvale::photos::test {
namespace {

std::vector<std::string> identifiersOf(const detail::ScanResult& scan) {
  std::vector<std::string> ids;
  for (const auto& file : scan.files) ids.push_back(file.identifier);
  std::sort(ids.begin(), ids.end());
  return ids;
}

TEST(IdentifierEncoding, EveryNameHasOneValidSpellingThatGivesItsBytesBack) {
  const std::string kFFFD = "\xEF\xBF\xBD";
  const std::pair<std::string, std::string> cases[] = {
      {"IMG_0001.JPG", "IMG_0001.JPG"},
      {"roll 2/café #1.jpg", "roll 2/café #1.jpg"},
      {"caf\xE9.jpg", "caf" + kFFFD + "E9.jpg"},
      {"x" + kFFFD + ".jpg", "x" + kFFFD + "EF" + kFFFD + "BF" + kFFFD + "BD.jpg"},
      {"caf" + kFFFD + "E9.jpg", "caf" + kFFFD + "EF" + kFFFD + "BF" + kFFFD + "BDE9.jpg"},
      {"cut \xE2\x82/\xC0\xAF.jpg", "cut " + kFFFD + "E2" + kFFFD + "82/" + kFFFD + "C0" + kFFFD + "AF.jpg"},
  };
  for (const auto& [bytes, identifier] : cases) {
    EXPECT_EQ(detail::encodeFileName(bytes), identifier) << bytes;
    EXPECT_EQ(detail::decodeIdentifier(identifier), bytes) << identifier;
  }
  // Only the spelling encodeFileName gives names a file.
  for (const std::string& other :
       std::vector<std::string>{"caf" + kFFFD + "e9.jpg", "a" + kFFFD + "2Fb.jpg", "a" + kFFFD + "41.jpg",
                                "caf" + kFFFD + "C3" + kFFFD + "A9.jpg", "cut" + kFFFD + "E", "bad \xE9.jpg"}) {
    EXPECT_EQ(detail::decodeIdentifier(other), std::nullopt) << other;
  }
}

TEST(LibraryScan, IdentifiersThroughLinkedFoldersDoNotDependOnTiming) {
  testkit::TemporaryFolder temp;
  const auto root = temp.path() / "Pictures";
  testkit::writeJpeg(root / "inside" / "a.jpg", {});
  testkit::writeJpeg(root / ".hidden" / "b.jpg", {});
  for (const char* alias : {"alias-1", "alias-2", "alias-3", "zz-alias", "aa-alias"}) {
    std::filesystem::create_directory_symlink(root / "inside", root / alias);
  }
  // Folders reached only through links: the link that sorts first names them.
  std::filesystem::create_directory_symlink(root / ".hidden", root / "shown-z");
  std::filesystem::create_directory_symlink("../.hidden", root / "inside" / "shown-a");
  std::filesystem::create_directory_symlink(root, root / "inside" / "loop");
  std::filesystem::create_symlink(root / "inside" / "a.jpg", root / "linked.jpg");

  const std::vector<std::string> expected = {"inside/a.jpg", "inside/shown-a/b.jpg", "linked.jpg"};
  for (int pass = 0; pass < 20; ++pass) {
    EXPECT_EQ(identifiersOf(detail::scanLibrary(root, nullptr, {}, 8)), expected) << "pass " << pass;
  }
}

TEST(LibraryScan, AFolderSwappedForALinkDuringTheWalkIsNotEntered) {
  testkit::TemporaryFolder temp;
  const auto root = temp.path() / "Pictures";
  testkit::writeJpeg(root / "a" / "x.jpg", {});
  testkit::writeJpeg(root / "b" / "x.jpg", {});
  testkit::writeJpeg(temp.path() / "outside" / "secret.jpg", {});

  // Whichever of a and b is listed first swaps the other, already found, for a link out of the
  // root before the walk opens it.
  bool swapped = false;
  auto swap = [&](int, const std::string& prefix) {
    if (swapped || (prefix != "a/" && prefix != "b/")) return;
    const auto other = root / (prefix == "a/" ? "b" : "a");
    std::filesystem::rename(other, root / ".moved");
    std::filesystem::create_directory_symlink(temp.path() / "outside", other);
    swapped = true;
  };
  auto scan = detail::scanLibrary(root, swap, {}, 1);
  ASSERT_TRUE(swapped);
  const auto ids = identifiersOf(scan);
  EXPECT_EQ(ids.size(), 1u);
  for (const auto& id : ids) EXPECT_EQ(id.find("secret"), std::string::npos) << id;
  EXPECT_TRUE(scan.unreadableFolders.empty());
}

// Lets permissions apply to this thread even when the tests run as root: the capabilities that
// override them are dropped from the thread's effective set for the object's lifetime.
class PermissionsApply {
 public:
  PermissionsApply() {
    if (::geteuid() != 0) return;
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    if (::syscall(SYS_capget, &header, saved_) != 0) return;
    __user_cap_data_struct reduced[2] = {saved_[0], saved_[1]};
    reduced[0].effective &= ~((1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH));
    restore_ = ::syscall(SYS_capset, &header, reduced) == 0;
  }
  ~PermissionsApply() {
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    if (restore_) ::syscall(SYS_capset, &header, saved_);
  }

 private:
  __user_cap_data_struct saved_[2] = {};
  bool restore_ = false;
};

TEST(LibraryScan, AFolderThatCannotBeReadIsLoggedOnceWhileItStaysSo) {
  LibraryHarness harness;
  harness.photo("open/a.jpg", utc(2024, 1, 1));
  harness.photo("closed/b.jpg", utc(2024, 1, 2));
  MetadataIndex index(harness.cache, harness.root);
  base::RecordingLogSink log;
  detail::PassMemory memory;
  auto pass = [&] {
    // One thread: the walk and the reads run here, where permissions apply.
    PermissionsApply permissions;
    return detail::runIndexPass(index, harness.root, log, 1, memory, nullptr, {});
  };

  ::chmod((harness.root / "closed").c_str(), 0);
  EXPECT_EQ(pass().found, 1);
  EXPECT_EQ(pass().found, 1);
  const std::vector<base::RecordingLogSink::Line> once = {
      {base::LogLevel::warning, "photoindex", "Skipped folder closed: Permission denied"}};
  EXPECT_EQ(log.lines(), once);

  ::chmod((harness.root / "closed").c_str(), 0700);
  EXPECT_EQ(pass().found, 2);
  ::chmod((harness.root / "closed").c_str(), 0);
  EXPECT_EQ(pass().found, 1);
  EXPECT_EQ(log.lines().size(), 2u) << "unreadable again: logged again";
}

TEST(LibraryScan, AFileReplacedByAFifoAfterTheWalkIsSkippedWithoutWaiting) {
  LibraryHarness harness;
  testkit::writeJpeg(harness.root / "a.jpg", {});
  testkit::writeJpeg(harness.root / "sub" / "b.jpg", {});
  MetadataIndex index(harness.cache, harness.root);
  base::RecordingLogSink log;
  detail::PassMemory memory;
  // Listed with the root; replaced while the walk is in the folder below.
  auto replace = [&](int, const std::string& prefix) {
    if (prefix != "sub/") return;
    std::filesystem::remove(harness.root / "a.jpg");
    ASSERT_EQ(::mkfifo((harness.root / "a.jpg").c_str(), 0600), 0);
  };
  auto pass = std::async(std::launch::async,
                         [&] { return detail::runIndexPass(index, harness.root, log, 1, memory, replace, {}); });
  if (pass.wait_for(std::chrono::seconds(150)) != std::future_status::ready) {
    // Let the blocked reader go, so the test can end.
    ::close(::open((harness.root / "a.jpg").c_str(), O_WRONLY | O_NONBLOCK));
    FAIL() << "the pass waited on a FIFO";
  }
  EXPECT_EQ(pass.get().skipped, 1);
  EXPECT_TRUE(index.find("sub/b.jpg"));
  ASSERT_EQ(log.lines().size(), 1u);
  EXPECT_EQ(log.lines()[0].message.rfind("Skipped a.jpg: cannot open: ", 0), 0u) << log.lines()[0].message;
}

}  // namespace
}  // namespace orvale::photos::test
