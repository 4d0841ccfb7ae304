#include "orvale/base/sha256.hpp"

#include <fcntl.h>
#include <openssl/evp.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <stdexcept>
#include <system_error>
#include <vector>

#include "orvale/base/fd_io.hpp"
#include "orvale/base/hex.hpp"
#include "orvale/base/unique_fd.hpp"

namespace orvale::base {
namespace {

// One running digest; OpenSSL's context is freed with it.
class Hashing {
 public:
  Hashing() : context_(EVP_MD_CTX_new()) {
    if (!context_ || EVP_DigestInit_ex(context_.get(), EVP_sha256(), nullptr) != 1) {
      throw std::runtime_error("SHA-256 is unavailable");
    }
  }

  void add(const void* bytes, std::size_t size) {
    if (EVP_DigestUpdate(context_.get(), bytes, size) != 1) throw std::runtime_error("SHA-256 failed");
  }

  SHA256Digest finish() {
    SHA256Digest digest{};
    unsigned int length = 0;
    if (EVP_DigestFinal_ex(context_.get(), digest.data(), &length) != 1 || length != digest.size()) {
      throw std::runtime_error("SHA-256 failed");
    }
    return digest;
  }

 private:
  struct Free {
    void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
  };
  std::unique_ptr<EVP_MD_CTX, Free> context_;
};

}  // namespace

SHA256Digest sha256(std::span<const std::uint8_t> bytes) {
  Hashing hashing;
  hashing.add(bytes.data(), bytes.size());
  return hashing.finish();
}

SHA256Digest sha256(std::string_view bytes) {
  return sha256(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

std::string sha256Hex(std::span<const std::uint8_t> bytes) { return hexEncode(sha256(bytes)); }

std::string sha256Hex(std::string_view bytes) { return hexEncode(sha256(bytes)); }

std::string sha256HexOfFile(const std::filesystem::path& file) {
  UniqueFd fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd.valid()) throw std::system_error(errno, std::generic_category(), "Cannot open " + file.string());
  ::posix_fadvise(fd.get(), 0, 0, POSIX_FADV_SEQUENTIAL);
  Hashing hashing;
  std::vector<std::uint8_t> buffer(1 << 20);
  const int error = readPieces(fd.get(), buffer, [&](std::span<const std::uint8_t> piece) {
    hashing.add(piece.data(), piece.size());
    return true;
  });
  if (error) throw std::system_error(error, std::generic_category(), "Cannot read " + file.string());
  return hexEncode(hashing.finish());
}

}  // namespace orvale::base
