#include "message_digest.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>
#include <system_error>

#include "orvale/base/fd_io.hpp"
#include "orvale/base/hex.hpp"
#include "orvale/base/unique_fd.hpp"

namespace orvale::base::detail {

MessageDigest::MessageDigest(const EVP_MD* algorithm, const char* name) : context_(EVP_MD_CTX_new()), name_(name) {
  if (!context_ || EVP_DigestInit_ex(context_.get(), algorithm, nullptr) != 1)
    throw std::runtime_error(std::string(name_) + " is unavailable");
}

void MessageDigest::add(const void* bytes, std::size_t size) {
  if (EVP_DigestUpdate(context_.get(), bytes, size) != 1) throw std::runtime_error(std::string(name_) + " failed");
}

std::vector<std::uint8_t> MessageDigest::finish() {
  std::vector<std::uint8_t> digest(static_cast<std::size_t>(EVP_MD_CTX_get_size(context_.get())));
  unsigned int length = 0;
  if (EVP_DigestFinal_ex(context_.get(), digest.data(), &length) != 1 || length != digest.size())
    throw std::runtime_error(std::string(name_) + " failed");
  return digest;
}

std::string hexDigestOfFile(const std::filesystem::path& file, const EVP_MD* algorithm, const char* name) {
  UniqueFd fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd.valid()) throw std::system_error(errno, std::generic_category(), "Cannot open " + file.string());
  ::posix_fadvise(fd.get(), 0, 0, POSIX_FADV_SEQUENTIAL);
  MessageDigest digest(algorithm, name);
  std::vector<std::uint8_t> buffer(1 << 20);
  const int error = readPieces(fd.get(), buffer, [&](std::span<const std::uint8_t> piece) {
    digest.add(piece.data(), piece.size());
    return true;
  });
  if (error) throw std::system_error(error, std::generic_category(), "Cannot read " + file.string());
  return hexEncode(digest.finish());
}

}  // namespace orvale::base::detail
