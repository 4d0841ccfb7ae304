/*
 * Checks MD5 digests of text against known values and of files against the md5sum tool. A missing
 * file or a folder throws std::system_error. A stop requested before the file digest makes it
 * throw operation_canceled, while an unrequested token gives the full digest.
 */
#include "orvale/base/md5.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <random>
#include <stop_token>
#include <system_error>

#include "temporary_folder.hpp"

namespace orvale::base {
namespace {

// Keeps the first 32 characters of md5sum's output, which is the hex digest before the file name.
// If the tool did not run, the result is shorter, and the size check in the test catches that.
std::string md5sumOf(const std::filesystem::path& file) {
  const std::string command = "md5sum '" + file.string() + "'";
  FILE* pipe = ::popen(command.c_str(), "r");
  if (!pipe) return "popen failed";
  // 33 bytes leave a zero after the 32 that are read.
  char digest[33] = {};
  const std::size_t got = std::fread(digest, 1, 32, pipe);
  ::pclose(pipe);
  return std::string(digest, got);
}

TEST(MD5, KnownDigestsOfText) {
  EXPECT_EQ(md5Hex(""), "d41d8cd98f00b204e9800998ecf8427e");
  EXPECT_EQ(md5Hex("abc"), "900150983cd24fb0d6963f7d28e17f72");
  // With its explicit length of 3, the view includes the NUL and the 'b' after it, so it must not
  // hash like "a" alone.
  EXPECT_NE(md5Hex(std::string_view("a\0b", 3)), md5Hex("a"));
}

// Sizes around the 1 MiB read chunk: none, whole chunks, and one byte over.
TEST(MD5, FilesAgreeWithMd5sum) {
  test::TemporaryFolder folder;
  // The fixed seed gives the same file contents on every run.
  std::mt19937 random(7);
  // The sizes are 0 bytes, 5 << 20 = 5,242,880 bytes, and 5,242,881 bytes.
  for (std::size_t size : {std::size_t{0}, std::size_t{5} << 20, (std::size_t{5} << 20) + 1}) {
    std::string bytes(size, '\0');
    for (auto& byte : bytes) byte = static_cast<char>(random());
    const auto file = folder.path() / ("data-" + std::to_string(size));
    std::ofstream(file, std::ios::binary) << bytes;
    const std::string expected = md5sumOf(file);
    ASSERT_EQ(expected.size(), 32u) << "md5sum did not run";
    EXPECT_EQ(md5HexOfFile(file), expected) << size;
    EXPECT_EQ(md5Hex(bytes), expected) << size;
  }
}

TEST(MD5, UnreadableFileThrowsSystemError) {
  test::TemporaryFolder folder;
  EXPECT_THROW(md5HexOfFile(folder.path() / "missing"), std::system_error);
  EXPECT_THROW(md5HexOfFile(folder.path()), std::system_error);
}

TEST(MD5, AStopEndsTheFileDigest) {
  test::TemporaryFolder folder;
  const auto file = folder.path() / "large";
  std::ofstream(file, std::ios::binary) << std::string(std::size_t{3} << 20, 'x');
  std::stop_source stop;
  // The stop is requested before the call, so even a 3 MiB file must not be digested to the end.
  stop.request_stop();
  try {
    md5HexOfFile(file, stop.get_token());
    FAIL() << "a stopped digest went on";
  } catch (const std::system_error& e) {
    EXPECT_EQ(e.code(), std::errc::operation_canceled);
  }
  // A fresh stop_source has never been asked to stop, so the same file digests normally and must
  // match md5sum.
  EXPECT_EQ(md5HexOfFile(file, std::stop_source().get_token()), md5sumOf(file));
}

}  // namespace
}  // namespace orvale::base
