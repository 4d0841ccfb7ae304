#include "aligned_search.hpp"

#include <algorithm>
#include <array>
#include <bitset>
#include <cstdint>
#include <cstring>
#include <memory>
#include <unordered_map>

namespace orvale::api::detail {
namespace {

// Needles are keyed by their first (up to) eight bytes; a needle shorter than that is keyed
// by all of it, so each prefix length forms its own group.
constexpr std::size_t kMaxKey = 8;
constexpr int kFilterBits = 16;

std::uint64_t keyAt(const char* p, std::size_t length) {
  std::uint64_t key = 0;
  std::memcpy(&key, p, length);
  return key;
}

std::size_t filterSlot(std::uint64_t key) { return (key * 0x9E3779B97F4A7C15ULL) >> (64 - kFilterBits); }

struct Group {
  std::size_t keyLength = 0;
  // Most places of the text start no needle: one bit test turns them away cheaply.
  std::unique_ptr<std::bitset<std::size_t{1} << kFilterBits>> filter =
      std::make_unique<std::bitset<std::size_t{1} << kFilterBits>>();
  std::unordered_map<std::uint64_t, std::vector<std::size_t>> pending;  // key -> needles not yet found
};

}  // namespace

std::vector<std::optional<UnitMatch>> findFirstAligned(std::string_view text, std::span<const std::size_t> starts,
                                                       std::span<const std::string_view> needles) {
  std::vector<std::optional<UnitMatch>> found(needles.size());
  std::array<Group, kMaxKey + 1> groups;
  std::size_t remaining = 0;
  for (std::size_t n = 0; n < needles.size(); ++n) {
    const std::string_view needle = needles[n];
    if (needle.empty() || needle.size() > text.size()) continue;
    Group& group = groups[std::min(needle.size(), kMaxKey)];
    group.keyLength = std::min(needle.size(), kMaxKey);
    const std::uint64_t key = keyAt(needle.data(), group.keyLength);
    group.filter->set(filterSlot(key));
    group.pending[key].push_back(n);
    ++remaining;
  }
  std::vector<Group*> active;
  for (Group& group : groups)
    if (!group.pending.empty()) active.push_back(&group);

  const std::size_t units = starts.empty() ? 0 : starts.size() - 1;
  for (std::size_t u = 0; u < units && remaining > 0; ++u) {
    const std::size_t at = starts[u];
    for (Group* group : active) {
      if (at + group->keyLength > text.size()) continue;
      const std::uint64_t key = keyAt(text.data() + at, group->keyLength);
      if (!group->filter->test(filterSlot(key))) continue;
      auto bucket = group->pending.find(key);
      if (bucket == group->pending.end()) continue;
      std::vector<std::size_t>& candidates = bucket->second;
      for (std::size_t c = 0; c < candidates.size();) {
        const std::string_view needle = needles[candidates[c]];
        const std::size_t end = at + needle.size();
        if (end <= text.size() && text.compare(at, needle.size(), needle) == 0) {
          // The match must also end where a unit ends.
          const auto boundary = std::lower_bound(starts.begin() + static_cast<std::ptrdiff_t>(u) + 1, starts.end(), end);
          if (boundary != starts.end() && *boundary == end) {
            found[candidates[c]] = UnitMatch{u, static_cast<std::size_t>(boundary - starts.begin())};
            candidates[c] = candidates.back();
            candidates.pop_back();
            --remaining;
            continue;
          }
        }
        ++c;
      }
      if (candidates.empty()) group->pending.erase(bucket);
    }
  }
  return found;
}

}  // namespace orvale::api::detail
