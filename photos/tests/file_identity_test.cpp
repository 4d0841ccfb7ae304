/*
 * Checks how a file's identity is taken, stored as text and compared. identityOf reads a size and
 * a digest of the file's first kDigestedHeadBytes bytes from a descriptor. encodeIdentity and
 * decodeIdentity turn an identity into one line of space-separated fields and back. describes
 * compares a recorded identity with one taken now. The tests follow the identity from the
 * descriptor, through the text form, to that comparison.
 */
#include <fcntl.h>
#include <gtest/gtest.h>

#include "../src/file_identity.hpp"
#include "library_test_support.hpp"
#include "orvale/base/sha256.hpp"
#include "orvale/base/unique_fd.hpp"

namespace orvale::photos::test {
namespace {

using detail::decodeIdentity;
using detail::encodeIdentity;
using detail::identityOf;

// Digest of the four bytes of "head": a well-formed 64-character lowercase hex value, not the
// digest of any file written here.
const std::string kHeadDigest = base::sha256Hex(std::string_view("head"));

TEST(FileIdentity, DigestsTheFirstBytesThroughEveryKindOfDescriptor) {
  testkit::TemporaryFolder temp;
  // This file is 5000 bytes longer than the digested head, so a digest over the whole file would
  // not match the expected one. The values i * 7 wrap modulo 256 into a varying pattern, so a
  // digest over the wrong range differs.
  std::vector<std::uint8_t> large(FileIdentity::kDigestedHeadBytes + 5000);
  for (size_t i = 0; i < large.size(); ++i) large[i] = static_cast<std::uint8_t>(i * 7);
  // At 300 bytes this file is shorter than the head, so min() makes the expected digest cover
  // every byte of it.
  const std::vector<std::uint8_t> small(300, 9);
  for (const auto& bytes : {large, small}) {
    const auto file = testkit::writeFile(temp.path() / "photo.jpg", bytes);
    const auto headBytes = std::min(bytes.size(), FileIdentity::kDigestedHeadBytes);
    const auto expected = base::sha256Hex(std::span(bytes).first(headBytes));
    // An O_PATH descriptor cannot be read from directly, yet it must give the same digest and size
    // as an O_RDONLY one.
    for (int flags : {O_RDONLY, O_PATH}) {
      base::UniqueFd fd(::open(file.c_str(), flags | O_CLOEXEC));
      const auto identity = identityOf(fd.get());
      ASSERT_TRUE(identity) << flags;
      EXPECT_EQ(identity->headDigest, expected) << bytes.size() << " bytes, flags " << flags;
      EXPECT_EQ(identity->size, static_cast<int64_t>(bytes.size()));
    }
  }
}

TEST(FileIdentity, RecordedTextReadsBackAndRecordsWithoutDigestStillRead) {
  const FileIdentity whole{
      .device = 2049, .inode = 77, .size = 1234, .modifiedNs = 5, .bornNs = 6, .headDigest = kHeadDigest};
  EXPECT_EQ(decodeIdentity(encodeIdentity(whole)), whole);
  FileIdentity older = whole;
  older.headDigest.clear();
  // With no digest, the text has exactly five fields and no trailing space, and it decodes back to
  // the same identity.
  EXPECT_EQ(encodeIdentity(older), "2049 77 1234 5 6");
  EXPECT_EQ(decodeIdentity("2049 77 1234 5 6"), older);
  // Each of these is rejected: four fields, a trailing space, a 63-character digest, a seventh
  // field, a non-hex digest, and 64 uppercase letters, so the digest must be lowercase hex.
  const std::string malformed[] = {"2049 77 1234 5",
                                   "2049 77 1234 5 6 ",
                                   "2049 77 1234 5 6 " + kHeadDigest.substr(1),
                                   "2049 77 1234 5 6 " + kHeadDigest + " 7",
                                   "2049 77 1234 5 6 xyz",
                                   "2049 77 1234 5 6 " + std::string(64, 'A')};
  for (const auto& bad : malformed) {
    EXPECT_EQ(decodeIdentity(bad), std::nullopt) << bad;
  }
}

TEST(FileIdentity, ARecordedIdentityDescribesTheFileOnlyWhileAllItKeepsAgrees) {
  const FileIdentity recorded{
      .device = 1, .inode = 2, .size = 3, .modifiedNs = 4, .bornNs = 5, .headDigest = kHeadDigest};
  FileIdentity rewritten = recorded;
  rewritten.headDigest = base::sha256Hex(std::string_view("other head"));
  FileIdentity moved = recorded;
  moved.inode = 9;
  FileIdentity recordedWithoutDigest = recorded;
  recordedWithoutDigest.headDigest.clear();
  const FileIdentity unreadableNow = recordedWithoutDigest;

  EXPECT_TRUE(recorded.describes(recorded));
  // A changed head digest with every other field equal no longer describes the file, and neither
  // does a changed inode.
  EXPECT_FALSE(recorded.describes(rewritten));
  EXPECT_FALSE(recorded.describes(moved));
  // Recorded before digests were kept: judged by the rest alone.
  EXPECT_TRUE(recordedWithoutDigest.describes(recorded));
  EXPECT_TRUE(recordedWithoutDigest.describes(rewritten));
  EXPECT_FALSE(recordedWithoutDigest.describes(moved));
  // A file whose bytes cannot be read now: judged by the rest alone as well.
  EXPECT_TRUE(recorded.describes(unreadableNow));
}

}  // namespace
}  // namespace orvale::photos::test
