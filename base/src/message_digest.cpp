/*
 * Wraps one OpenSSL EVP digest context, which the constructor creates and initialises, add feeds
 * and finish reads out; each OpenSSL failure becomes a std::runtime_error. hexDigestOfFile opens
 * the file, sizes a read buffer from its length, streams it through readPieces into a
 * MessageDigest and returns the hexadecimal form.
 */
#include "message_digest.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <stdexcept>
#include <system_error>

#include "orvale/base/fd_io.hpp"
#include "orvale/base/hex.hpp"
#include "orvale/base/unique_fd.hpp"

namespace orvale::base::detail {

namespace {

// Most files digested are small (attachments, sidecars, thumbnails' sources): a buffer the size of
// the file, up to 1 MiB, and left uninitialised, spares zero-filling and faulting in a whole
// mebibyte for each of them.
std::size_t readBufferBytes(int fd) {
  constexpr std::size_t kLeast = 4096, kMost = 1 << 20;
  struct stat info {};
  // An fstat failure or a size of zero or less falls back to the smallest buffer. A 300-byte file
  // gets 4096 bytes, and a 5 MB file gets 1 MiB.
  if (::fstat(fd, &info) != 0 || info.st_size <= 0) return kLeast;
  return std::clamp(static_cast<std::size_t>(info.st_size), kLeast, kMost);
}

}  // namespace

MessageDigest::MessageDigest(const EVP_MD* algorithm, const char* name) : context_(EVP_MD_CTX_new()), name_(name) {
  if (!context_ || EVP_DigestInit_ex(context_.get(), algorithm, nullptr) != 1)
    throw std::runtime_error(std::string(name_) + " is unavailable");
}

void MessageDigest::add(const void* bytes, std::size_t size) {
  if (EVP_DigestUpdate(context_.get(), bytes, size) != 1) throw std::runtime_error(std::string(name_) + " failed");
}

std::vector<std::uint8_t> MessageDigest::finish() {
  // The output is sized from the context's own digest length, and a different reported length
  // counts as failure.
  std::vector<std::uint8_t> digest(static_cast<std::size_t>(EVP_MD_CTX_get_size(context_.get())));
  unsigned int length = 0;
  if (EVP_DigestFinal_ex(context_.get(), digest.data(), &length) != 1 || length != digest.size())
    throw std::runtime_error(std::string(name_) + " failed");
  return digest;
}

std::string hexDigestOfFile(const std::filesystem::path& file, const EVP_MD* algorithm, const char* name,
                            std::stop_token stop) {
  UniqueFd fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd.valid()) throw std::system_error(errno, std::generic_category(), "Cannot open " + file.string());
  ::posix_fadvise(fd.get(), 0, 0, POSIX_FADV_SEQUENTIAL);
  MessageDigest digest(algorithm, name);
  const std::size_t size = readBufferBytes(fd.get());
  std::unique_ptr<std::uint8_t[]> buffer(new std::uint8_t[size]);
  const int error = readPieces(fd.get(), {buffer.get(), size}, [&](std::span<const std::uint8_t> piece) {
    digest.add(piece.data(), piece.size());
    // Returning false ends readPieces early once a stop is requested, after the current piece has
    // been added.
    return !stop.stop_requested();
  });
  // Checked before the read error, so a stopped read reports ECANCELED.
  if (stop.stop_requested())
    throw std::system_error(ECANCELED, std::generic_category(), "Stopped reading " + file.string());
  if (error) throw std::system_error(error, std::generic_category(), "Cannot read " + file.string());
  return hexEncode(digest.finish());
}

}  // namespace orvale::base::detail
