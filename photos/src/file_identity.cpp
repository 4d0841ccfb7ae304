#include "file_identity.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <vector>

#include "orvale/base/fd_io.hpp"
#include "orvale/base/sha256.hpp"
#include "orvale/base/unique_fd.hpp"

namespace orvale::photos::detail {
namespace {

int64_t nanoseconds(const statx_timestamp& time) {
  return static_cast<int64_t>(time.tv_sec) * 1'000'000'000 + time.tv_nsec;
}

// Reads the first bytes of a regular file; false when they cannot be read.
bool readHead(int fd, std::vector<std::uint8_t>& head) {
  head.clear();
  std::array<std::uint8_t, 16 * 1024> buffer;
  return base::readPieces(fd, buffer, [&head](std::span<const std::uint8_t> piece) {
           const size_t wanted = std::min(piece.size(), FileIdentity::kDigestedHeadBytes - head.size());
           head.insert(head.end(), piece.begin(), piece.begin() + static_cast<std::ptrdiff_t>(wanted));
           return head.size() < FileIdentity::kDigestedHeadBytes;
         }) == 0;
}

// The digest of a regular file's first bytes, read through a descriptor of its own so that no
// reader's file position moves. That also serves O_PATH descriptors, which read nothing: the
// file they name is opened anew through them (the same file, whatever its path names by now).
std::string headDigest(int fd) {
  base::UniqueFd file(::open(("/proc/self/fd/" + std::to_string(fd)).c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  std::vector<std::uint8_t> head;
  if (!file.valid() || !readHead(file.get(), head)) return {};
  return base::sha256Hex(head);
}

bool isDigest(std::string_view text) {
  return text.size() == 64 &&
         std::all_of(text.begin(), text.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

}  // namespace

std::optional<FileIdentity> identityOf(int fd) {
  struct statx st {};
  if (::statx(fd, "", AT_EMPTY_PATH, STATX_BASIC_STATS | STATX_BTIME, &st) != 0) return std::nullopt;
  if (!(st.stx_mask & STATX_TYPE) || !S_ISREG(st.stx_mode)) return std::nullopt;
  FileIdentity identity;
  identity.device = (static_cast<std::uint64_t>(st.stx_dev_major) << 32) | st.stx_dev_minor;
  identity.inode = st.stx_ino;
  identity.size = static_cast<std::int64_t>(st.stx_size);
  identity.modifiedNs = nanoseconds(st.stx_mtime);
  if (st.stx_mask & STATX_BTIME) identity.bornNs = nanoseconds(st.stx_btime);
  identity.headDigest = headDigest(fd);
  return identity;
}

std::string encodeIdentity(const FileIdentity& identity) {
  return std::to_string(identity.device) + " " + std::to_string(identity.inode) + " " + std::to_string(identity.size) +
         " " + std::to_string(identity.modifiedNs) + " " + std::to_string(identity.bornNs) +
         (identity.headDigest.empty() ? "" : " " + identity.headDigest);
}

std::optional<FileIdentity> decodeIdentity(std::string_view text) {
  FileIdentity identity;
  const char* at = text.data();
  const char* end = text.data() + text.size();
  auto field = [&](auto& value) {
    auto [next, error] = std::from_chars(at, end, value);
    if (error != std::errc() || next == at) return false;
    at = next;
    return true;
  };
  auto space = [&] { return at != end && *at++ == ' '; };
  if (!field(identity.device) || !space() || !field(identity.inode) || !space() || !field(identity.size) || !space() ||
      !field(identity.modifiedNs) || !space() || !field(identity.bornNs)) {
    return std::nullopt;
  }
  // Identities recorded before digests were kept end with the birth time.
  if (at == end) return identity;
  if (!space() || !isDigest(std::string_view(at, static_cast<size_t>(end - at)))) return std::nullopt;
  identity.headDigest.assign(at, end);
  return identity;
}

}  // namespace orvale::photos::detail
