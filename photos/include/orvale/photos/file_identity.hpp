#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace orvale::photos {

// Which file a path led to, and in what state: its device and inode, size, modification time,
// where the file system keeps one, birth time, and a digest of its first bytes. A photograph
// saved in place by another editor (even one that keeps its size and puts its modification time
// back), or deleted and another file put at its path (even at a reused inode), has another
// identity; a file only renamed or given other permissions keeps its own.
struct FileIdentity {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::int64_t size = 0;
  std::int64_t modifiedNs = 0;  // nanoseconds since the epoch
  std::int64_t bornNs = 0;      // nanoseconds since the epoch; 0 where the file system keeps none
  // SHA-256 (lower-case hex) of the first kDigestedHeadBytes; empty in identities recorded before
  // digests were kept, and for a file whose bytes cannot be read (nothing shows it then anyway).
  std::string headDigest;

  static constexpr std::size_t kDigestedHeadBytes = 64 * 1024;

  bool operator==(const FileIdentity&) const = default;

  // Whether this identity, as recorded, still names the file now found as `current`. Digests are
  // compared only when both are known: an identity recorded without one is judged by the rest
  // alone, so edits recorded before digests were kept stay with their files.
  bool describes(const FileIdentity& current) const {
    return device == current.device && inode == current.inode && size == current.size &&
           modifiedNs == current.modifiedNs && bornNs == current.bornNs &&
           (headDigest.empty() || current.headDigest.empty() || headDigest == current.headDigest);
  }
};

}  // namespace orvale::photos
