#include "orvale/base/sha256.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <random>
#include <stop_token>
#include <system_error>
#include <thread>
#include <vector>

#include "orvale/base/fd_io.hpp"
#include "orvale/base/hex.hpp"
#include "orvale/base/unique_fd.hpp"
#include "temporary_folder.hpp"

namespace orvale::base {
namespace {

// What the coreutils tool says the file's digest is.
std::string sha256sum(const std::filesystem::path& file) {
  const std::string command = "sha256sum '" + file.string() + "'";
  FILE* pipe = ::popen(command.c_str(), "r");
  if (!pipe) return "popen failed";
  char digest[65] = {};
  const std::size_t got = std::fread(digest, 1, 64, pipe);
  ::pclose(pipe);
  return std::string(digest, got);
}

std::vector<std::uint8_t> deterministicBytes(std::size_t size) {
  std::mt19937 random(20240517);
  std::vector<std::uint8_t> bytes(size);
  for (auto& byte : bytes) byte = static_cast<std::uint8_t>(random());
  return bytes;
}

// Sizes around the 1 MiB read chunk: none, a whole number of chunks, and one byte over.
TEST(SHA256, FilesAndBytesAgreeWithSha256sum) {
  test::TemporaryFolder folder;
  for (std::size_t size : {std::size_t{0}, std::size_t{4} << 20, (std::size_t{4} << 20) + 1}) {
    const auto bytes = deterministicBytes(size);
    const auto file = folder.path() / ("data-" + std::to_string(size));
    std::ofstream(file, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    const std::string expected = sha256sum(file);
    ASSERT_EQ(expected.size(), 64u) << "sha256sum did not run";
    EXPECT_EQ(sha256HexOfFile(file), expected) << size;
    EXPECT_EQ(sha256Hex(bytes), expected) << size;
    EXPECT_EQ(hexEncode(sha256(bytes)), expected) << size;
  }
}

TEST(SHA256, KnownDigestsOfText) {
  EXPECT_EQ(sha256Hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(sha256Hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  EXPECT_EQ(sha256Hex(std::string_view("a\0b", 3)), sha256Hex(std::vector<std::uint8_t>{'a', 0, 'b'}));
}

TEST(SHA256, UnreadableFileThrowsSystemError) {
  test::TemporaryFolder folder;
  try {
    sha256HexOfFile(folder.path() / "missing");
    FAIL() << "no error";
  } catch (const std::system_error& error) {
    EXPECT_EQ(error.code(), std::errc::no_such_file_or_directory);
  }
  // A folder opens but cannot be read.
  EXPECT_THROW(sha256HexOfFile(folder.path()), std::system_error);
}

TEST(SHA256, AStopEndsTheFileDigestBetweenChunks) {
  // A pipe stands for a file too large to read in a test: the writer requests the stop after the
  // first mebibytes were read and then hands over a last piece and the end of the data. A digest
  // that does not look at the stop reads on to that end and returns.
  test::TemporaryFolder folder;
  const auto pipe = folder.path() / "pipe";
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  std::stop_source stop;
  std::thread writer([&] {
    // Opened for reading too, so that a write after the reader left cannot raise SIGPIPE.
    UniqueFd out(::open(pipe.c_str(), O_RDWR | O_CLOEXEC));
    const std::string mebibyte(std::size_t{1} << 20, 'v');
    // Each write returns once the reader has taken all but what the pipe holds.
    for (int i = 0; i < 3; ++i) ASSERT_EQ(writeAll(out.get(), mebibyte.data(), mebibyte.size()), 0);
    stop.request_stop();
    // Wakes a reader that waits for data. Never waits itself: a reader that stopped leaves the
    // pipe full, and one that did not has room for it.
    ::fcntl(out.get(), F_SETFL, O_NONBLOCK);
    (void)::write(out.get(), mebibyte.data(), 4096);
  });
  try {
    sha256HexOfFile(pipe, stop.get_token());
    ADD_FAILURE() << "a stopped digest read on to the end";
  } catch (const std::system_error& error) {
    EXPECT_EQ(error.code(), std::errc::operation_canceled);
  }
  writer.join();

  const auto file = folder.path() / "whole";
  std::ofstream(file, std::ios::binary) << std::string(std::size_t{3} << 20, 'x');
  EXPECT_EQ(sha256HexOfFile(file, std::stop_source().get_token()), sha256sum(file));
}

}  // namespace
}  // namespace orvale::base
