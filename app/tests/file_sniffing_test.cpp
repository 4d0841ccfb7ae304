/*
 * Tests the upload pipeline's type detection and file digest. sniffContentType is fed crafted
 * first bytes, sha256 gets an empty file and a missing one, and videoContentType is checked to
 * trust a known extension of the given name before falling back to the file's bytes. Small helpers
 * build binary strings and write them into a temporary folder.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <vector>

#include "temp_folder.hpp"
#include "triage/upload_pipeline.hpp"

namespace orvale::app {
namespace {

namespace fs = std::filesystem;

// Each int becomes one char, so values such as 0xFF and 0x00 survive as raw bytes; a string
// literal would end at the first NUL.
std::string sniffBytes(std::initializer_list<int> bytes) {
  std::string out;
  for (int b : bytes) out += static_cast<char>(b);
  return out;
}

// An ftyp box header: a four-byte size, then "ftyp", then the brand. A four-letter brand makes 12
// bytes, so "hei" gives 11 and tests the length needed.
std::string sniffFtyp(std::string brand) { return sniffBytes({0x00, 0x00, 0x00, 0x18}) + "ftyp" + brand; }

// The temporary stream is flushed and closed at the end of the statement, so the returned path is
// ready to read.
fs::path sniffWrite(const fs::path& file, const std::string& bytes) {
  std::ofstream(file, std::ios::binary) << bytes;
  return file;
}

TEST(FileSniffing, FirstBytesGiveTheContentType) {
  struct Case {
    const char* name;
    std::string bytes;
    const char* type;
  };
  // Brands match exactly, so case and trailing spaces count ("M4V " but not "m4v "). An ftyp box
  // with an unknown brand gives the generic type, not a JPEG guess. JPEG needs three bytes and
  // TIFF its exact magic.
  const std::vector<Case> cases = {
      {"heic brand", sniffFtyp("heic"), "image/heic"},
      {"mif1 brand", sniffFtyp("mif1"), "image/heic"},
      {"heix brand with more after", sniffFtyp("heix") + std::string(100, 'x'), "image/heic"},
      {"qt brand", sniffFtyp("qt  "), "video/quicktime"},
      {"mp42 brand", sniffFtyp("mp42"), "video/mp4"},
      {"isom brand", sniffFtyp("isom"), "video/mp4"},
      {"avc1 brand", sniffFtyp("avc1"), "video/mp4"},
      {"M4V brand", sniffFtyp("M4V "), "video/mp4"},
      {"m4v is case-sensitive", sniffFtyp("m4v "), "application/octet-stream"},
      {"iso2 brand", sniffFtyp("iso2"), "video/mp4"},
      {"crx brand", sniffFtyp("crx "), "application/octet-stream"},
      {"non-ASCII brand", sniffFtyp("h\xe9ic"), "application/octet-stream"},
      {"unknown brand over JPEG rules", sniffFtyp("abcd"), "application/octet-stream"},
      {"11 bytes of an ftyp box", sniffFtyp("hei"), "application/octet-stream"},
      {"11-byte JPEG", sniffBytes({0xFF, 0xD8, 0xFF, 0xE1, 0, 0, 0, 0, 0, 0, 0}), "image/jpeg"},
      {"3-byte JPEG", sniffBytes({0xFF, 0xD8, 0xFF}), "image/jpeg"},
      {"2 bytes of JPEG", sniffBytes({0xFF, 0xD8}), "application/octet-stream"},
      {"PNG", sniffBytes({0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A}), "image/png"},
      {"TIFF little-endian", sniffBytes({0x49, 0x49, 0x2A, 0x00, 8, 0, 0, 0}), "image/tiff"},
      {"TIFF big-endian", sniffBytes({0x4D, 0x4D, 0x00, 0x2A, 0, 0, 0, 8}), "image/tiff"},
      {"TIFF with a wrong magic", sniffBytes({0x49, 0x49, 0x2B, 0x00}), "application/octet-stream"},
      {"empty", "", "application/octet-stream"},
      {"text", "hello, world", "application/octet-stream"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // SCOPED_TRACE tags any failure here with the case's name.
    EXPECT_EQ(UploadPipeline::sniffContentType(c.bytes), c.type);
  }
}

// The digest is base's streamed file digest, which base/tests checks against sha256sum at the
// chunk boundaries (4 MiB and 4 MiB + 1 bytes).
TEST(FileSniffing, DigestOfAnEmptyFileAndOfNone) {
  testkit::TempFolder temp;
  const fs::path empty = sniffWrite(temp.path() / "empty", "");
  // The expected value is the well-known SHA-256 of zero bytes, so an empty file hashes as empty
  // input.
  EXPECT_EQ(UploadPipeline::sha256(empty), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  // A missing file throws rather than yielding a digest.
  EXPECT_THROW(UploadPipeline::sha256(temp.path() / "missing"), std::system_error);
}

TEST(FileSniffing, VideoTypeComesFromTheNameFirstAndFromTheBytesOtherwise) {
  testkit::TempFolder temp;
  // A known extension is never opened: this file cannot be.
  const fs::path unreadable = temp.path() / "no-such-file";
  // Extensions match regardless of case: ".MOV" gives QuickTime without opening the file.
  EXPECT_EQ(UploadPipeline::videoContentType(unreadable, "clip.MOV"), "video/quicktime");
  EXPECT_EQ(UploadPipeline::videoContentType(unreadable, "clip.mp4"), "video/mp4");

  const fs::path mp4 = sniffWrite(temp.path() / "a", sniffFtyp("isom") + std::string(64, '\0'));
  EXPECT_EQ(UploadPipeline::videoContentType(mp4, "clip.vid"), "video/mp4");
  const fs::path quicktime = sniffWrite(temp.path() / "b", sniffFtyp("qt  "));
  EXPECT_EQ(UploadPipeline::videoContentType(quicktime, "clip"), "video/quicktime");
  // Whatever the bytes say, image types and the generic type included.
  const fs::path jpeg = sniffWrite(temp.path() / "c", sniffBytes({0xFF, 0xD8, 0xFF, 0xE0, 0, 0, 0, 0, 0, 0, 0, 0}));
  // With an unknown extension, the sniffed type is returned even when it is not a video type.
  EXPECT_EQ(UploadPipeline::videoContentType(jpeg, "clip.xyz"), "image/jpeg");
  const fs::path noise = sniffWrite(temp.path() / "d", "twelve bytes");
  EXPECT_EQ(UploadPipeline::videoContentType(noise, "clip.xyz"), "application/octet-stream");
  // Too short, or unreadable: MP4.
  const fs::path shortFile = sniffWrite(temp.path() / "e", sniffFtyp("qt "));
  // "qt " is three characters, so the header is 11 bytes, one short; the answer falls back to MP4.
  EXPECT_EQ(UploadPipeline::videoContentType(shortFile, "clip.xyz"), "video/mp4");
  EXPECT_EQ(UploadPipeline::videoContentType(unreadable, "clip.xyz"), "video/mp4");
  // A FIFO with no writer is not read like a regular file; it is expected to fall back to MP4 like
  // the missing file.
  ASSERT_EQ(::mkfifo((temp.path() / "fifo").c_str(), 0600), 0);
  EXPECT_EQ(UploadPipeline::videoContentType(temp.path() / "fifo", "clip"), "video/mp4");
}

}  // namespace
}  // namespace orvale::app
