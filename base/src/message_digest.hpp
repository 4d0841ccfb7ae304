#pragma once

// One running OpenSSL digest, shared by the SHA-256 and MD5 helpers.

#include <openssl/evp.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <stop_token>
#include <string>
#include <vector>

namespace orvale::base::detail {

class MessageDigest {
 public:
  // `name` appears in the messages of the std::runtime_error it throws when OpenSSL fails.
  MessageDigest(const EVP_MD* algorithm, const char* name);

  void add(const void* bytes, std::size_t size);
  std::vector<std::uint8_t> finish();

 private:
  struct Free {
    void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
  };
  std::unique_ptr<EVP_MD_CTX, Free> context_;
  const char* name_;
};

// The digest of a file's contents as lower-case hexadecimal, read in 1 MiB chunks. Throws
// std::system_error when the file cannot be opened or read, and std::system_error(ECANCELED) when
// `stop` is requested between two chunks; the file is never left open.
std::string hexDigestOfFile(const std::filesystem::path& file, const EVP_MD* algorithm, const char* name,
                            std::stop_token stop = {});

}  // namespace orvale::base::detail
