#include "file_identity.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <charconv>

namespace orvale::photos::detail {
namespace {

int64_t nanoseconds(const statx_timestamp& time) {
  return static_cast<int64_t>(time.tv_sec) * 1'000'000'000 + time.tv_nsec;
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
  return identity;
}

std::string encodeIdentity(const FileIdentity& identity) {
  return std::to_string(identity.device) + " " + std::to_string(identity.inode) + " " + std::to_string(identity.size) +
         " " + std::to_string(identity.modifiedNs) + " " + std::to_string(identity.bornNs);
}

std::optional<FileIdentity> decodeIdentity(std::string_view text) {
  FileIdentity identity;
  const char* at = text.data();
  const char* end = text.data() + text.size();
  auto field = [&](auto& value, bool last) {
    auto [next, error] = std::from_chars(at, end, value);
    if (error != std::errc() || next == at) return false;
    at = next;
    if (last) return at == end;
    if (at == end || *at != ' ') return false;
    ++at;
    return true;
  };
  if (!field(identity.device, false) || !field(identity.inode, false) || !field(identity.size, false) ||
      !field(identity.modifiedNs, false) || !field(identity.bornNs, true)) {
    return std::nullopt;
  }
  return identity;
}

}  // namespace orvale::photos::detail
