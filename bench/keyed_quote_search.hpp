/*
 * Finds, for each needle, its earliest occurrence in the text that both begins and ends at an
 * offset listed in starts, and reports those positions as indices into starts. Needles are grouped
 * by key length: 16 bytes, 8 bytes, or their whole length when shorter than 8. Each group turns
 * the first keyLength bytes of a needle into a masked 128-bit key, sets one bit of a 65,536-bit
 * filter for it, and keeps a map from key to the indices of needles still pending. Each group then
 * scans the text once: the filter, then the map, then a full comparison. Matched needles leave the
 * map, and the scan stops when none remain.
 */
#pragma once

// The quote search the library used before its automaton, kept as the anchor for distinct
// quotes: needles keyed by their first sixteen bytes (eight, or all of them, when shorter) in a
// hash table per key length, the text scanned once per key length, each candidate compared
// whole. Fast when quotes share little with each other and with the text; slow when they share a
// long start with every place.

#include <algorithm>
#include <bitset>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace orvale::bench {

// Both members are indices into starts, not byte offsets: end is the index of the unit that begins
// right after the match.
struct KeyedMatch {
  std::size_t first;
  std::size_t end;
};

// starts must be sorted ascending, and it must include the text's length for matches that reach
// the end; a needle gets nullopt when it is empty, longer than the text, or never aligned on both
// ends.
inline std::vector<std::optional<KeyedMatch>> keyedSearch(std::string_view text, std::span<const std::uint32_t> starts,
                                                          std::span<const std::string_view> needles) {
  static constexpr std::size_t kMaxKey = 16;
  static constexpr int kFilterBits = 16;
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
    std::size_t keyLength;
    Key mask;
    std::bitset<std::size_t{1} << kFilterBits> filter;
    std::unordered_map<Key, std::vector<std::size_t>, KeyHash> pending;
    std::size_t remaining = 0;
    // The mask has 0xFF in the first length bytes only; for length 5 it keeps bytes 0 to 4 of low
    // and clears the rest of low and all of high.
    explicit Group(std::size_t length) : keyLength(length) {
      char bytes[kMaxKey] = {};
      std::memset(bytes, 0xFF, length);
      std::memcpy(&mask.low, bytes, 8);
      std::memcpy(&mask.high, bytes + 8, 8);
    }
    // At most 16 bytes are copied, zero-padded when fewer are available, and then masked, so a
    // needle's key and a text key cover the same leading keyLength bytes.
    Key keyAt(const char* p, std::size_t available) const {
      char bytes[kMaxKey] = {};
      std::memcpy(bytes, p, std::min(available, kMaxKey));
      Key key;
      std::memcpy(&key.low, bytes, 8);
      std::memcpy(&key.high, bytes + 8, 8);
      return Key{key.low & mask.low, key.high & mask.high};
    }
    // The top 16 bits of the hash choose one of the 65,536 filter bits, so most text positions are
    // rejected without a map lookup.
    static std::size_t slot(const Key& key) { return KeyHash{}(key) >> (64 - kFilterBits); }
  };

  std::vector<std::optional<KeyedMatch>> found(needles.size());
  std::vector<std::unique_ptr<Group>> groups(kMaxKey + 1);
  for (std::size_t n = 0; n < needles.size(); ++n) {
    const std::string_view needle = needles[n];
    if (needle.empty() || needle.size() > text.size()) continue;
    // For example, a 20-byte needle gets key length 16, a 12-byte needle gets 8, and a 5-byte
    // needle gets 5.
    const std::size_t keyLength = needle.size() >= kMaxKey ? kMaxKey : needle.size() >= 8 ? 8 : needle.size();
    if (!groups[keyLength]) groups[keyLength] = std::make_unique<Group>(keyLength);
    Group& group = *groups[keyLength];
    const Key key = group.keyAt(needle.data(), needle.size());
    group.filter.set(Group::slot(key));
    group.pending[key].push_back(n);
    ++group.remaining;
  }
  auto unitAt = [&starts](std::size_t offset) -> std::optional<std::size_t> {
    const auto it = std::lower_bound(starts.begin(), starts.end(), offset);
    if (it == starts.end() || *it != offset) return std::nullopt;
    return static_cast<std::size_t>(it - starts.begin());
  };
  for (const auto& group : groups) {
    if (!group) continue;
    // Needles longer than the text were skipped, so text.size() is at least keyLength here and the
    // subtraction cannot wrap.
    const std::size_t last = text.size() - group->keyLength;
    for (std::size_t at = 0; at <= last && group->remaining > 0; ++at) {
      const Key key = group->keyAt(text.data() + at, text.size() - at);
      if (!group->filter.test(Group::slot(key))) continue;
      const auto bucket = group->pending.find(key);
      if (bucket == group->pending.end()) continue;
      std::vector<std::size_t>& candidates = bucket->second;
      for (std::size_t c = 0; c < candidates.size();) {
        const std::string_view needle = needles[candidates[c]];
        // compare shortens the text side at its end, so a needle that runs past the end of the
        // text compares unequal.
        if (text.compare(at, needle.size(), needle) == 0) {
          const auto first = unitAt(at);
          const auto end = first ? unitAt(at + needle.size()) : std::nullopt;
          if (end) {
            found[candidates[c]] = KeyedMatch{*first, *end};
            // This swaps the last candidate into slot c and pops the back; c is not advanced, so
            // the moved candidate is checked at this same position.
            candidates[c] = candidates.back();
            candidates.pop_back();
            --group->remaining;
            continue;
          }
        }
        ++c;
      }
      // An emptied bucket is erased, so later positions with this key stop at the map lookup,
      // although the key's filter bit stays set.
      if (candidates.empty()) group->pending.erase(bucket);
    }
  }
  return found;
}

}  // namespace orvale::bench
