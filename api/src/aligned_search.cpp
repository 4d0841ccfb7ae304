#include "aligned_search.hpp"

#include <algorithm>
#include <bitset>
#include <cstdint>
#include <cstring>
#include <memory>
#include <unordered_map>

namespace orvale::api::detail {
namespace {

// Needles are keyed by their first sixteen bytes, which few places of a text share; needles of
// 8 to 15 bytes by their first eight, shorter ones by all of their bytes. Each key length
// forms a group, usually just the first two.
constexpr std::size_t kMaxKey = 16;
constexpr int kFilterBits = 16;

std::size_t keyLengthFor(std::size_t needleLength) {
  return needleLength >= kMaxKey ? kMaxKey : needleLength >= 8 ? 8 : needleLength;
}

struct Key {
  std::uint64_t low = 0, high = 0;
  bool operator==(const Key&) const = default;
};

struct KeyHash {
  std::size_t operator()(const Key& k) const {
    const std::uint64_t h = (k.low ^ (k.high * 0xC2B2AE3D27D4EB4FULL)) * 0x9E3779B97F4A7C15ULL;
    return h ^ (h >> 29);
  }
};

struct Group {
  std::size_t keyLength = 0;
  Key mask;
  // Most places of the text start no needle: one bit test turns them away cheaply.
  std::bitset<std::size_t{1} << kFilterBits> filter;
  std::unordered_map<Key, std::vector<std::size_t>, KeyHash> pending;  // key -> needles not yet found
  std::size_t remaining = 0;

  explicit Group(std::size_t length) : keyLength(length) {
    char bytes[kMaxKey] = {};
    std::memset(bytes, 0xFF, length);
    std::memcpy(&mask.low, bytes, 8);
    std::memcpy(&mask.high, bytes + 8, 8);
  }

  // The key of the bytes at p, of which `available` may be read: away from the end of the
  // text, two loads and two masks.
  Key keyAt(const char* p, std::size_t available) const {
    Key key;
    if (available >= kMaxKey) [[likely]] {
      std::memcpy(&key.low, p, 8);
      std::memcpy(&key.high, p + 8, 8);
    } else {
      char bytes[kMaxKey] = {};
      std::memcpy(bytes, p, std::min(available, kMaxKey));
      std::memcpy(&key.low, bytes, 8);
      std::memcpy(&key.high, bytes + 8, 8);
    }
    return Key{key.low & mask.low, key.high & mask.high};
  }

  static std::size_t slot(const Key& key) { return KeyHash{}(key) >> (64 - kFilterBits); }
};

}  // namespace

std::vector<std::optional<UnitMatch>> findFirstAligned(std::string_view text, std::span<const std::size_t> starts,
                                                       std::span<const std::string_view> needles) {
  std::vector<std::optional<UnitMatch>> found(needles.size());
  std::vector<std::unique_ptr<Group>> groups(kMaxKey + 1);
  for (std::size_t n = 0; n < needles.size(); ++n) {
    const std::string_view needle = needles[n];
    if (needle.empty() || needle.size() > text.size()) continue;
    const std::size_t keyLength = keyLengthFor(needle.size());
    if (!groups[keyLength]) groups[keyLength] = std::make_unique<Group>(keyLength);
    Group& group = *groups[keyLength];
    const Key key = group.keyAt(needle.data(), needle.size());
    group.filter.set(Group::slot(key));
    group.pending[key].push_back(n);
    ++group.remaining;
  }

  // The unit starting at a byte offset, if one does.
  auto unitAt = [&starts](std::size_t offset) -> std::optional<std::size_t> {
    const auto it = std::lower_bound(starts.begin(), starts.end(), offset);
    if (it == starts.end() || *it != offset) return std::nullopt;
    return static_cast<std::size_t>(it - starts.begin());
  };

  // Each group scans the bytes on its own (a tight loop); alignment is checked only where a
  // needle matches, which is rare.
  for (const auto& group : groups) {
    if (!group) continue;
    const auto& filter = group->filter;
    const std::size_t last = text.size() - group->keyLength;  // needles are never longer than the text
    for (std::size_t at = 0; at <= last; ++at) {
      const Key key = group->keyAt(text.data() + at, text.size() - at);
      if (!filter.test(Group::slot(key))) continue;
      auto bucket = group->pending.find(key);
      if (bucket == group->pending.end()) continue;
      std::vector<std::size_t>& candidates = bucket->second;
      std::optional<std::optional<std::size_t>> first;  // the unit at `at`, looked up once
      for (std::size_t c = 0; c < candidates.size();) {
        const std::string_view needle = needles[candidates[c]];
        if (text.compare(at, needle.size(), needle) == 0) {
          if (!first) first = unitAt(at);
          const std::optional<std::size_t> end = *first ? unitAt(at + needle.size()) : std::nullopt;
          if (end) {
            found[candidates[c]] = UnitMatch{**first, *end};
            candidates[c] = candidates.back();
            candidates.pop_back();
            --group->remaining;
            continue;
          }
        }
        ++c;
      }
      if (candidates.empty()) group->pending.erase(bucket);
      if (group->remaining == 0) break;
    }
  }
  return found;
}

}  // namespace orvale::api::detail
