#include "fixed_key_search.hpp"

#include <algorithm>
#include <bit>
#include <cstring>
#include <limits>

namespace orvale::api::detail {
namespace {

constexpr std::uint32_t kNoEntry = std::numeric_limits<std::uint32_t>::max();
// The farthest a key's slot may lie from the slot its hash points to. Past it the needle is left
// to the caller, so that a probe of the text reads a bounded run of slots even when keys were
// chosen to crowd one corner of the table.
constexpr std::size_t kFarthestKeySlot = 32;
// The most needles that differ but share their key, all looked at wherever the key is found;
// more are left to the caller, whose automaton tells them apart byte by byte.
constexpr std::size_t kMostNeedlesOfAKey = 16;
// The filter's bits for each slot of the table, as a power of two.
constexpr int kFilterBits = 4;
// A needle whose key is found where its rest differs, for more bytes compared than its length
// (or kFewestLooks, for a short one), is left to the caller: its key is a phrase the text
// repeats, and the caller tells it apart by more bytes. A quote that differs from a passage of
// the text after its first words, as folding a quote differently from its text does, is still
// compared where its key is found a few times.
constexpr std::size_t kFewestLooks = 16;

static_assert(kFixedKeyBytes == 16 && kShortFixedKeyBytes == 8, "a key is read as one or two 64-bit words");

inline std::uint64_t hashOfKey(const char* bytes, std::size_t keyBytes) {
  std::uint64_t low = 0, high = 0;
  std::memcpy(&low, bytes, 8);
  if (keyBytes == kFixedKeyBytes) std::memcpy(&high, bytes + 8, 8);
  // The high bits of each product, which pick the slot and the filter's bit, depend on every byte
  // of its word; the two products are made side by side.
  return low * 0x9E3779B97F4A7C15ULL ^ high * 0xC2B2AE3D27D4EB4FULL;
}

// How many of the first `size` bytes of `a` and `b` are equal, read eight at a time: the long
// rests of distinct quotes are compared in full where their key is found.
std::size_t equalBytes(const char* a, const char* b, std::size_t size) {
  std::size_t done = 0;
  for (; done + 8 <= size; done += 8) {
    std::uint64_t x = 0, y = 0;
    std::memcpy(&x, a + done, 8);
    std::memcpy(&y, b + done, 8);
    if (const std::uint64_t differ = x ^ y; differ != 0) {
      const int bits = std::endian::native == std::endian::little ? std::countr_zero(differ) : std::countl_zero(differ);
      return done + static_cast<std::size_t>(bits / 8);
    }
  }
  while (done < size && a[done] == b[done]) ++done;
  return done;
}

// A needle and those equal to it, chained after it.
struct KeyEntry {
  std::uint32_t first;
  bool shared = false;          // other needles have the same key: a probe looks at each
  bool crowded = false;         // too many do: they are left to the caller
  bool open = true;             // neither found nor given up
  std::uint32_t differsBy = 0;  // the first bytes that tell it from where its rest differed
  std::size_t spent = 0;
};

struct KeySlot {
  std::uint64_t hash = 0;
  std::uint32_t entry = kNoEntry;
};

// Open addressing with linear probing; an entry found or given up leaves its slot at once (the
// entries after it in its run move back), so that a key the text repeats is not read again.
class FixedKeyTable {
 public:
  FixedKeyTable(std::span<const std::string_view> needles, std::size_t keyed, std::size_t keyBytes)
      : needles_(needles), keyBytes_(keyBytes), nextEqual_(needles.size(), kNoEntry) {
    // At most half full, and a filter of 16 bits a slot that says where no key is: a probe of the
    // text mostly ends there.
    tableBits_ = std::max(6, static_cast<int>(std::bit_width(2 * keyed - 1)));
    slots_.resize(std::size_t{1} << tableBits_);
    filter_.resize((std::size_t{1} << (tableBits_ + kFilterBits)) / 64);
    entries_.reserve(keyed);
  }

  // False when the needle cannot be sought here: too many others have its key, or its slot is too
  // far.
  bool add(std::uint32_t n) {
    const std::string_view needle = needles_[n];
    const std::uint64_t hash = hashOfKey(needle.data(), keyBytes_);
    std::size_t sameKey = 0;
    for (std::size_t distance = 0; distance <= kFarthestKeySlot; ++distance) {
      KeySlot& slot = slots_[slotOf(hash, distance)];
      if (slot.entry == kNoEntry) {
        if (sameKey >= kMostNeedlesOfAKey) {
          forEachOfKey(hash, needle, [](KeyEntry& entry) { entry.crowded = true; });
          return false;
        }
        slot = KeySlot{hash, static_cast<std::uint32_t>(entries_.size())};
        entries_.push_back(KeyEntry{n, sameKey > 0});
        return true;
      }
      if (slot.hash != hash) continue;
      KeyEntry& entry = entries_[slot.entry];
      const std::string_view other = needles_[entry.first];
      if (std::memcmp(other.data(), needle.data(), keyBytes_) != 0) continue;
      if (entry.crowded) return false;
      if (other == needle) {
        nextEqual_[n] = nextEqual_[entry.first];
        nextEqual_[entry.first] = n;
        return true;
      }
      entry.shared = true;
      ++sameKey;
    }
    return false;
  }

  // Hands the needles of crowded keys to `rest` and places the others again without them, in the
  // order they came (linear probing then puts each at or before where it was); returns how many
  // are sought.
  std::size_t close(std::vector<std::uint32_t>& rest) {
    std::vector<std::uint64_t> hashes(entries_.size());
    for (const KeySlot& slot : slots_)
      if (slot.entry != kNoEntry) hashes[slot.entry] = slot.hash;
    std::fill(slots_.begin(), slots_.end(), KeySlot{});
    std::size_t open = 0;
    for (std::uint32_t e = 0; e < entries_.size(); ++e) {
      KeyEntry& entry = entries_[e];
      if (entry.crowded) {
        entry.open = false;
        forEachNeedle(entry, [&](std::uint32_t n) { rest.push_back(n); });
        continue;
      }
      std::size_t distance = 0;
      while (slots_[slotOf(hashes[e], distance)].entry != kNoEntry) ++distance;
      slots_[slotOf(hashes[e], distance)] = KeySlot{hashes[e], e};
      farthest_ = std::max(farthest_, distance);
      const std::uint64_t bit = hashes[e] >> (64 - (tableBits_ + kFilterBits));
      filter_[bit / 64] |= std::uint64_t{1} << (bit % 64);
      ++open;
    }
    return open;
  }

  bool mayHold(std::uint64_t hash) const {
    const std::uint64_t bit = hash >> (64 - (tableBits_ + kFilterBits));
    return ((filter_[bit / 64] >> (bit % 64)) & 1) != 0;
  }

  // Calls `look` with each entry whose hash is `hash`, until one it says has its key there holds
  // that key alone; `look` closes an entry by clearing `open`.
  template <class Look>
  void probe(std::uint64_t hash, std::size_t& steps, Look&& look) {
    for (std::size_t distance = 0; distance <= farthest_;) {
      ++steps;
      const std::size_t at = slotOf(hash, distance);
      if (slots_[at].entry == kNoEntry) return;
      if (slots_[at].hash != hash) {
        ++distance;
        continue;
      }
      KeyEntry& entry = entries_[slots_[at].entry];
      const bool there = look(entry);
      if (entry.open)
        ++distance;
      else
        remove(at);  // the slot now holds the next entry of the run, if any
      if (there && !entry.shared) return;
    }
  }

  template <class Each>
  void forEachNeedle(const KeyEntry& entry, Each&& each) const {
    for (std::uint32_t n = entry.first; n != kNoEntry; n = nextEqual_[n]) each(n);
  }

 private:
  template <class Each>
  void forEachOfKey(std::uint64_t hash, std::string_view needle, Each&& each) {
    for (std::size_t distance = 0; distance <= kFarthestKeySlot; ++distance) {
      const KeySlot& slot = slots_[slotOf(hash, distance)];
      if (slot.entry == kNoEntry) return;
      KeyEntry& entry = entries_[slot.entry];
      if (slot.hash == hash && std::memcmp(needles_[entry.first].data(), needle.data(), keyBytes_) == 0) each(entry);
    }
  }

  std::size_t home(std::uint64_t hash) const { return static_cast<std::size_t>(hash >> (64 - tableBits_)); }
  std::size_t slotOf(std::uint64_t hash, std::size_t distance) const {
    return (home(hash) + distance) & (slots_.size() - 1);
  }

  // Empties slot `at` and moves back each later entry of its run that may stand there, so that
  // every entry stays reachable from its home without passing an empty slot, and no nearer.
  void remove(std::size_t at) {
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t next = (at + 1) & mask; slots_[next].entry != kNoEntry; next = (next + 1) & mask) {
      // How far the entry at `next` is from its home, against how far `at` is behind it.
      const std::size_t fromHome = (next - home(slots_[next].hash)) & mask;
      if (fromHome >= ((next - at) & mask)) {
        slots_[at] = slots_[next];
        at = next;
      }
    }
    slots_[at] = KeySlot{};
  }

  std::span<const std::string_view> needles_;
  std::size_t keyBytes_;
  std::vector<std::uint32_t> nextEqual_;  // the next needle equal to this one, by position
  int tableBits_ = 0;
  std::vector<KeySlot> slots_;
  std::vector<std::uint64_t> filter_;  // a bit for each hash prefix a sought key has
  std::vector<KeyEntry> entries_;
  std::size_t farthest_ = 0;
};

// One table of keys of `keyBytes` bytes, for the needles of `sought` that long at least; the
// others, and those it leaves, are added to `left`.
void seekByKeysOf(std::size_t keyBytes, std::string_view text, std::span<const TextOffset> starts,
                  std::span<const std::string_view> needles, std::span<const std::uint32_t> sought,
                  std::vector<std::optional<UnitMatch>>& found, std::size_t& steps, LeftToSeek& left) {
  std::vector<std::uint32_t>& rest = left.needles;
  const auto keyed = static_cast<std::size_t>(
      std::count_if(sought.begin(), sought.end(), [&](std::uint32_t n) { return needles[n].size() >= keyBytes; }));
  if (keyed == 0) {
    rest.insert(rest.end(), sought.begin(), sought.end());
    return;
  }
  left.keyBytes.resize(needles.size());
  FixedKeyTable table(needles, keyed, keyBytes);
  for (const std::uint32_t n : sought)
    if (needles[n].size() < keyBytes || !table.add(n)) rest.push_back(n);
  std::size_t open = table.close(rest);

  // Looks at a needle whose hash is that of the text at unit `unit`; true when its key is there,
  // so that no other key can be.
  const auto look = [&](std::size_t unit, KeyEntry& entry) {
    const std::size_t at = starts[unit];
    const std::string_view needle = needles[entry.first];
    std::size_t cost = 1;
    bool keyThere = std::memcmp(needle.data(), text.data() + at, keyBytes) == 0;
    if (keyThere && needle.size() <= text.size() - at) {
      // Units hold a byte at least: the one that ends the needle, if any, is within as many.
      const std::size_t end = at + needle.size();
      const auto last = starts.begin() + static_cast<std::ptrdiff_t>(std::min(unit + needle.size() + 1, starts.size()));
      const auto endUnit = std::lower_bound(starts.begin() + static_cast<std::ptrdiff_t>(unit), last, end);
      if (*endUnit == end) {
        const std::size_t after = needle.size() - keyBytes;
        const std::size_t equal = equalBytes(needle.data() + keyBytes, text.data() + at + keyBytes, after);
        cost += equal;
        entry.differsBy = std::max(entry.differsBy, static_cast<std::uint32_t>(keyBytes + equal + 1));
        if (equal == after) {
          steps += cost;
          const UnitMatch match{unit, static_cast<std::size_t>(endUnit - starts.begin())};
          table.forEachNeedle(entry, [&](std::uint32_t n) { found[n] = match; });
          entry.open = false;
          --open;
          return true;
        }
      }
    }
    steps += cost;
    entry.spent += cost;
    if (entry.spent > std::max(needle.size(), kFewestLooks)) {
      table.forEachNeedle(entry, [&](std::uint32_t n) {
        rest.push_back(n);
        left.keyBytes[n] = entry.differsBy;
      });
      entry.open = false;
      --open;
    }
    return keyThere;
  };
  // Made for each length of key, so that the hash at each unit reads one word or two.
  const auto scan = [&]<std::size_t kKeyBytes>() {
    if (text.size() < kKeyBytes) return;
    std::size_t places = 0;
    for (std::size_t unit = 0; open > 0 && starts[unit] <= text.size() - kKeyBytes; ++unit) {
      ++places;
      const std::uint64_t hash = hashOfKey(text.data() + starts[unit], kKeyBytes);
      if (!table.mayHold(hash)) continue;
      table.probe(hash, steps, [&](KeyEntry& entry) { return look(unit, entry); });
    }
    steps += places;
  };
  if (keyBytes == kFixedKeyBytes)
    scan.template operator()<kFixedKeyBytes>();
  else
    scan.template operator()<kShortFixedKeyBytes>();
}

}  // namespace

LeftToSeek seekByFixedKeys(std::string_view text, std::span<const TextOffset> starts,
                           std::span<const std::string_view> needles, std::span<const std::uint32_t> sought,
                           std::vector<std::optional<UnitMatch>>& found, std::size_t& steps) {
  LeftToSeek first, left;
  seekByKeysOf(kFixedKeyBytes, text, starts, needles, sought, found, steps, first);
  // Needles too short for the long keys are looked up by short ones: short quotes of prose are
  // about as distinct by their first 8 bytes, and a table costs less than an automaton. The
  // caller's automaton passes over the bytes of the text no needle it holds starts with, though:
  // short needles that start as those do cost it little, and are left to it.
  std::vector<std::uint32_t> shorter;
  std::vector<std::uint64_t> firstPairs(65536 / 64);
  const auto pairOf = [&](std::uint32_t n) {
    return static_cast<unsigned>(static_cast<unsigned char>(needles[n][0])) << 8 |
           static_cast<unsigned char>(needles[n][1]);
  };
  for (const std::uint32_t n : first.needles) {
    if (needles[n].size() >= kShortFixedKeyBytes && needles[n].size() < kFixedKeyBytes) {
      shorter.push_back(n);
      continue;
    }
    left.needles.push_back(n);
    if (needles[n].size() < 2) {
      firstPairs.assign(firstPairs.size(), ~std::uint64_t{0});  // rare enough to be taken as any
    } else {
      firstPairs[pairOf(n) / 64] |= std::uint64_t{1} << (pairOf(n) % 64);
    }
  }
  left.keyBytes = std::move(first.keyBytes);
  const bool startsElsewhere = std::any_of(shorter.begin(), shorter.end(), [&](std::uint32_t n) {
    return ((firstPairs[pairOf(n) / 64] >> (pairOf(n) % 64)) & 1) == 0;
  });
  if (startsElsewhere)
    seekByKeysOf(kShortFixedKeyBytes, text, starts, needles, shorter, found, steps, left);
  else
    left.needles.insert(left.needles.end(), shorter.begin(), shorter.end());
  return left;
}

}  // namespace orvale::api::detail
