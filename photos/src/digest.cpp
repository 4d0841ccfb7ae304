/*
 * Computes SHA-256 digests as lowercase hex text through OpenSSL's EVP interface, either of a byte
 * span or of a file read in 1 MiB pieces. Both paths start a context with startSha256, feed it,
 * and finish with finishHex. DigestContext frees the context on every exit, including the
 * exceptions thrown when OpenSSL or the file fails.
 */
#include "orvale/photos/digest.hpp"

#include <fcntl.h>
#include <openssl/evp.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <stdexcept>
#include <system_error>
#include <vector>

#include "file_copy.hpp"

namespace orvale::photos {
namespace {

struct DigestContextFree {
  void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};
using DigestContext = std::unique_ptr<EVP_MD_CTX, DigestContextFree>;

DigestContext startSha256() {
  DigestContext context(EVP_MD_CTX_new());
  if (!context || EVP_DigestInit_ex(context.get(), EVP_sha256(), nullptr) != 1) {
    throw std::runtime_error("SHA-256 is unavailable");
  }
  return context;
}

// Each byte becomes two characters, high nibble first: 0x3a gives "3a". A 32-byte SHA-256 digest
// therefore gives 64 characters.
std::string finishHex(EVP_MD_CTX* context) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (EVP_DigestFinal_ex(context, digest, &length) != 1) throw std::runtime_error("SHA-256 failed");
  static constexpr char kHex[] = "0123456789abcdef";
  std::string text;
  text.reserve(length * 2);
  for (unsigned int i = 0; i < length; ++i) {
    text.push_back(kHex[digest[i] >> 4]);
    text.push_back(kHex[digest[i] & 0xf]);
  }
  return text;
}

}  // namespace

std::string sha256Hex(std::span<const std::uint8_t> bytes) {
  auto context = startSha256();
  if (EVP_DigestUpdate(context.get(), bytes.data(), bytes.size()) != 1) throw std::runtime_error("SHA-256 failed");
  return finishHex(context.get());
}

std::string sha256HexOfFile(const std::filesystem::path& file) {
  detail::UniqueFd fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
  // The exception carries the errno of the failed open and names the path.
  if (fd.get() < 0) throw std::system_error(errno, std::generic_category(), "Cannot open " + file.string());
  ::posix_fadvise(fd.get(), 0, 0, POSIX_FADV_SEQUENTIAL);
  auto context = startSha256();
  // One 1 MiB buffer is reused for every read; a short read just feeds fewer bytes to the digest.
  std::vector<std::uint8_t> buffer(1 << 20);
  for (;;) {
    ssize_t got = ::read(fd.get(), buffer.data(), buffer.size());
    if (got < 0) {
      // A read interrupted by a signal is retried, not reported.
      if (errno == EINTR) continue;
      throw std::system_error(errno, std::generic_category(), "Cannot read " + file.string());
    }
    // End of file. An empty file digests as empty input.
    if (got == 0) break;
    if (EVP_DigestUpdate(context.get(), buffer.data(), static_cast<size_t>(got)) != 1) {
      throw std::runtime_error("SHA-256 failed");
    }
  }
  return finishHex(context.get());
}

}  // namespace orvale::photos
