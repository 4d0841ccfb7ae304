/*
 * Gives the MD5 of bytes or of a file as hexadecimal, both through the shared MessageDigest; the
 * file form can be stopped between reads.
 */
#include "orvale/base/md5.hpp"

#include <utility>
#include "message_digest.hpp"

#include "orvale/base/hex.hpp"

namespace orvale::base {

std::string md5Hex(std::string_view bytes) {
  detail::MessageDigest digest(EVP_md5(), "MD5");
  digest.add(bytes.data(), bytes.size());
  return hexEncode(digest.finish());
}

std::string md5HexOfFile(const std::filesystem::path& file, std::stop_token stop) {
  return detail::hexDigestOfFile(file, EVP_md5(), "MD5", std::move(stop));
}

}  // namespace orvale::base
