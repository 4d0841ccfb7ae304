#include "aligned_search.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <limits>
#include <string>

#include "byte_order_sort.hpp"
#include "fixed_key_search.hpp"
#include "reply_refusal.hpp"

namespace orvale::api::detail {
namespace {

using Node = std::uint32_t;
constexpr Node kRoot = 0;
constexpr std::uint32_t kNone = std::numeric_limits<std::uint32_t>::max();
constexpr std::size_t kShortestKey = 6;
// The most steps a search for one needle alone takes for each byte of the text: a link or two
// followed, and the needle looked at where a unit ends.
constexpr std::size_t kAloneStepsPerByte = 3;

// Two code points side by side, as their UTF-8 bytes: the one before a place, in the high half,
// and the one at it. None when either is not one whole UTF-8 sequence within the bytes given.
using CodePointPair = std::uint64_t;
constexpr CodePointPair kNoPair = std::numeric_limits<CodePointPair>::max();

std::size_t sequenceLength(unsigned char lead) {
  if (lead < 0x80) return 1;
  if (lead >= 0xC2 && lead < 0xE0) return 2;
  if (lead >= 0xE0 && lead < 0xF0) return 3;
  if (lead >= 0xF0 && lead < 0xF5) return 4;
  return 0;
}

bool isContinuation(unsigned char c) { return (c & 0xC0) == 0x80; }

// The bytes of the code point that starts at `at` and ends by `end`, as one number; kNoPair when
// there is none.
std::uint64_t sequenceAt(std::string_view bytes, std::size_t at, std::size_t end) {
  const std::size_t length = at < end ? sequenceLength(static_cast<unsigned char>(bytes[at])) : 0;
  if (length == 0 || length > end - at) return kNoPair;
  std::uint64_t value = static_cast<unsigned char>(bytes[at]);
  for (std::size_t i = 1; i < length; ++i) {
    if (!isContinuation(static_cast<unsigned char>(bytes[at + i]))) return kNoPair;
    value = value << 8 | static_cast<unsigned char>(bytes[at + i]);
  }
  return value;
}

// The pair of code points that meet at `at`, the one before it starting at or after `from`.
CodePointPair pairAt(std::string_view bytes, std::size_t from, std::size_t at, std::size_t end) {
  std::size_t lead = at;
  while (lead > from && at - lead < 4) {
    --lead;
    if (!isContinuation(static_cast<unsigned char>(bytes[lead]))) break;
  }
  const std::uint64_t before = lead < at ? sequenceAt(bytes, lead, at) : kNoPair;
  const std::uint64_t first = sequenceAt(bytes, at, end);
  return before == kNoPair || first == kNoPair ? kNoPair : before << 32 | first;
}

// Whether two code points meet at a unit boundary anywhere in the text. Where they never do, a
// needle that starts with the second right after the first (within a longer match) cannot start
// on a boundary there: a combining accent after its letter, a line feed after a carriage
// return, a vowel sign after its consonant. Only pairs whose second code point is not an ASCII
// byte other than a line feed are kept and asked about; the others are taken to meet, so that
// prose of ASCII characters is read once at each unit start and kept nowhere. Indexed the first
// time it is asked: the steps count each unit start read then.
class BoundaryPairs {
 public:
  BoundaryPairs(std::string_view text, std::span<const TextOffset> starts) : text_(text), starts_(starts) {}

  bool meet(CodePointPair pair, std::size_t& steps) {
    if (pair == kNoPair || !kept(pair)) return true;
    if (!indexed_) index(steps);
    return slots_[find(pair)] == pair;
  }

 private:
  static bool kept(CodePointPair pair) {
    const auto first = static_cast<std::uint32_t>(pair);
    return first >= 0x80 || first == '\n';
  }

  void index(std::size_t& steps) {
    indexed_ = true;
    slots_.assign(64, kNoPair);
    for (std::size_t u = 1; u + 1 < starts_.size(); ++u) {
      ++steps;
      const auto lead = static_cast<unsigned char>(text_[starts_[u]]);
      if (lead < 0x80 && lead != '\n') continue;
      const CodePointPair pair = pairAt(text_, 0, starts_[u], text_.size());
      if (pair == kNoPair || pair == last_) continue;
      last_ = pair;
      if (slots_[find(pair)] == pair) continue;
      if (2 * (size_ + 1) > slots_.size()) grow();
      slots_[find(pair)] = pair;
      ++size_;
    }
  }

  // The slot that holds `pair`, or the empty one where it would go.
  std::size_t find(CodePointPair pair) const {
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t slot = (pair * 0x9E3779B97F4A7C15ULL) >> 20 & mask;; slot = (slot + 1) & mask)
      if (slots_[slot] == pair || slots_[slot] == kNoPair) return slot;
  }

  void grow() {
    std::vector<CodePointPair> old(2 * slots_.size(), kNoPair);
    old.swap(slots_);
    for (const CodePointPair pair : old)
      if (pair != kNoPair) slots_[find(pair)] = pair;
  }

  std::string_view text_;
  std::span<const TextOffset> starts_;
  bool indexed_ = false;
  std::vector<CodePointPair> slots_;
  std::size_t size_ = 0;
  CodePointPair last_ = kNoPair;
};

// The needles as one automaton (Aho–Corasick): a trie of their bytes whose nodes are numbered
// level by level, so that the children of a node are consecutive nodes in byte order, with a
// link from every node to the longest proper suffix of its bytes that is a node too, and one to
// the nearest such suffix that ends a needle. Built from the needles sorted by their bytes, where
// the needles below a node are a run of the sorted list: 24 bytes a node and 4 a needle.
// A needle may be held only up to a key, its first bytes, when the rest is compared with the
// text where the key ends: the key is cut, and its node ends that needle alone.
// The links to nodes that end a whole key pass over those whose first code point never follows
// the code point before it (within the longer node) at a unit boundary of the text: at every
// place the longer node is matched from a boundary, such a key starts inside a unit, and is no
// match there.
class Automaton {
 public:
  Automaton(std::span<const std::string_view> keys, std::span<const std::string_view> needles, BoundaryPairs& pairs,
            std::size_t& steps)
      : needles_(keys), whole_(needles), pairs_(pairs), steps_(steps) {}

  // Makes the automaton of the needles `sorted` names, in the byte order of their needles. The
  // arrays of the one before are reused: a search in parts faults their pages in once.
  void rebuild(std::span<const std::uint32_t> sorted) {
    sorted_.assign(sorted.begin(), sorted.end());
    nodes_.clear();
    levelStart_.assign(1, kRoot);
    rootChildren_.fill(kNone);
    firstPairs_.assign(firstPairs_.size(), 0);
    hasCut_ = false;
    build();
  }

  // The node after reading byte `c` in node `node`; counts the links followed.
  Node step(Node node, unsigned char c, std::size_t& steps) const {
    for (;; node = nodes_[node].fail) {
      ++steps;
      if (const Node next = child(node, c); next != kNone) return next;
      if (node == kRoot) return kRoot;
    }
  }

  // The same for a node whose bytes end at `at` and start on a unit boundary, and which is the
  // longest such: the node reached is the longest that starts on one too (`aligned(offset)`
  // says whether one is at `offset`). A needle that starts inside a unit is then never reached
  // on its own, only as a suffix of a longer match that starts on a boundary.
  template <class Aligned>
  Node stepAligned(Node node, unsigned char c, std::size_t at, const Aligned& aligned, std::size_t& steps) const {
    for (bool first = true;; first = false, node = nodes_[node].fail) {
      ++steps;
      if (node == kRoot) {
        const Node next = aligned(at) ? child(kRoot, c) : kNone;
        return next != kNone ? next : kRoot;
      }
      if (const Node next = child(node, c); next != kNone && (first || aligned(at - depth(node)))) return next;
    }
  }

  // The nearest node at or below `node` on the suffix links that still ends a needle not yet
  // found; kRoot when none does. Nodes whose needles were all found are passed over and cut out
  // of the links, so that each is passed over about once.
  // Whole keys and cut keys each have their own links.
  Node pending(Node node, std::size_t& steps) { return pendingOn<&NodeData::out, false>(node, steps); }
  Node nextBelow(Node node) const { return nodes_[node].out; }
  Node pendingCut(Node node, std::size_t& steps) { return pendingOn<&NodeData::cutOut, true>(node, steps); }
  Node nextCutBelow(Node node) const { return nodes_[node].cutOut; }
  bool hasCutKeys() const { return hasCut_; }
  bool startsAKey(unsigned char c) const { return rootChildren_[c] != kNone; }
  // Whether a key starts with byte `a` then `b`, or with `a` alone.
  bool startsAKey(unsigned char a, unsigned char b) const {
    const unsigned pair = unsigned{a} << 8 | b;
    return ((firstPairs_[pair / 64] >> (pair % 64)) & 1) != 0;
  }

  // The needles a node ends (equal needles end at one node), as positions in the sorted list.
  std::uint32_t firstNeedle(Node node) const { return nodes_[node].terminal; }
  std::uint32_t onlyNeedle(Node node) const { return sorted_[nodes_[node].terminal]; }
  std::size_t needleLength(Node node) const { return needles_[sorted_[nodes_[node].terminal]].size(); }
  template <class Each>
  void forEachNeedle(Node node, Each&& each) const {
    const std::string_view bytes = needles_[sorted_[nodes_[node].terminal]];
    for (std::uint32_t i = nodes_[node].terminal; i < sorted_.size() && needles_[sorted_[i]] == bytes; ++i)
      each(sorted_[i]);
  }
  void markFound(Node node) { nodes_[node].terminal = kNone; }

 private:
  struct NodeData;
  template <Node NodeData::*link, bool cut>
  Node pendingOn(Node node, std::size_t& steps) {
    const auto ends = [this](Node n) { return nodes_[n].terminal != kNone && nodes_[n].cut == cut; };
    Node found = node;
    while (found != kRoot && !ends(found)) {
      ++steps;
      found = nodes_[found].*link;
    }
    while (node != kRoot && !ends(node)) {
      const Node next = nodes_[node].*link;
      nodes_[node].*link = found;
      node = next;
    }
    return found;
  }

  // Nodes are numbered level by level.
  std::size_t depth(Node node) const {
    return static_cast<std::size_t>(std::upper_bound(levelStart_.begin(), levelStart_.end(), node) -
                                    levelStart_.begin()) -
           1;
  }

  Node child(Node node, unsigned char c) const {
    if (node == kRoot) return rootChildren_[c];
    // Most nodes below the root have a child or two: read in turn, not halved.
    const std::uint32_t first = nodes_[node].firstChild, last = nodes_[node + 1].firstChild;
    if (last - first <= 8) {
      for (std::uint32_t n = first; n < last; ++n)
        if (nodes_[n].label == c) return n;
      return kNone;
    }
    const auto begin = nodes_.begin() + first;
    const auto end = nodes_.begin() + last;
    const auto it = std::lower_bound(begin, end, c, [](const NodeData& n, unsigned char b) { return n.label < b; });
    return it != end && it->label == c ? static_cast<Node>(it - nodes_.begin()) : kNone;
  }

  // A node still to be given its children: the run of sorted needles that pass through it.
  struct Run {
    std::uint32_t lo, hi;
  };

  void build() {
    // A node for each byte of a needle beyond what it shares with the one before it in order.
    std::size_t nodes = 1;
    for (std::size_t i = 0; i < sorted_.size(); ++i) {
      const std::string_view needle = needles_[sorted_[i]];
      const std::string_view before = i ? needles_[sorted_[i - 1]] : std::string_view();
      const auto shared = std::mismatch(needle.begin(), needle.end(), before.begin(), before.end()).first;
      nodes += static_cast<std::size_t>(needle.end() - shared);
    }
    nodes_.reserve(nodes + 1);  // and one past the last, where its children end
    nodes_.push_back(NodeData{0, kRoot, kRoot, kRoot, kNone, 0, false});
    std::vector<Run> level{{0, static_cast<std::uint32_t>(sorted_.size())}};
    std::vector<Run> next;
    Node node = kRoot;
    for (std::size_t depth = 0; !level.empty(); ++depth, level.swap(next), next.clear()) {
      levelStart_.push_back(static_cast<Node>(nodes_.size()));  // where level depth + 1 begins
      for (Run run : level) {
        nodes_[node].firstChild = static_cast<std::uint32_t>(nodes_.size());
        // The needles that end here sort first in the run.
        while (run.lo < run.hi && needles_[sorted_[run.lo]].size() == depth) ++run.lo;
        while (run.lo < run.hi) {
          const auto c = static_cast<unsigned char>(needles_[sorted_[run.lo]][depth]);
          Run childRun{run.lo, run.lo};
          while (childRun.hi < run.hi && static_cast<unsigned char>(needles_[sorted_[childRun.hi]][depth]) == c)
            ++childRun.hi;
          addChild(node, c, childRun, depth + 1);
          next.push_back(childRun);
          run.lo = childRun.hi;
        }
        ++node;
      }
    }
    nodes_.push_back(NodeData{static_cast<std::uint32_t>(nodes_.size()), kRoot, kRoot, kRoot, kNone, 0, false});
  }

  // Nodes of lower levels, and those of this level before `parent`, have all their children, so
  // every suffix link below can be followed.
  void addChild(Node parent, unsigned char c, Run run, std::size_t depth) {
    Node suffix = kRoot;
    if (parent != kRoot) {
      std::size_t ignored = 0;
      suffix = step(nodes_[parent].fail, c, ignored);
    }
    const NodeData& below = nodes_[suffix];
    Node out = below.out;
    if (below.terminal != kNone && !below.cut) {
      // The code point before the suffix lies in this node unless the suffix starts inside one.
      const std::string_view bytes = needles_[sorted_[run.lo]];
      if (pairs_.meet(pairAt(bytes, 0, depth - this->depth(suffix), depth), steps_)) out = suffix;
    }
    const Node cutOut = below.terminal != kNone && below.cut ? suffix : below.cutOut;
    const bool ends = needles_[sorted_[run.lo]].size() == depth;
    const bool cut = ends && whole_[sorted_[run.lo]].size() > depth;
    hasCut_ |= cut;
    if (parent == kRoot) rootChildren_[c] = static_cast<Node>(nodes_.size());
    if (depth == 2) markFirstPair(nodes_[parent].label, c);
    if (depth == 1 && ends)
      for (unsigned b = 0; b < 256; ++b) markFirstPair(c, static_cast<unsigned char>(b));
    nodes_.push_back(NodeData{0, suffix, out, cutOut, ends ? run.lo : kNone, c, cut});
  }

  std::span<const std::string_view> needles_;  // the keys
  std::span<const std::string_view> whole_;
  BoundaryPairs& pairs_;
  std::size_t& steps_;
  bool hasCut_ = false;
  std::vector<std::uint32_t> sorted_;  // needle indexes in byte order
  // A node's links and the byte that leads to it, together: building a node and following a
  // link each read a few nodes far apart, one cache line each.
  struct NodeData {
    std::uint32_t firstChild;  // its children are the nodes from there to the next node's first
    Node fail;                 // the longest proper suffix that is a node
    Node out;                  // the nearest such suffix that ends a whole key (not yet found)
                               // and may start on a unit boundary
    Node cutOut;               // the same for a cut key
    std::uint32_t terminal;    // the first of its needles in `sorted_`; kNone when none is left
    unsigned char label;
    bool cut;  // its key is a needle's first bytes
  };
  std::vector<NodeData> nodes_;   // and one past the last
  std::vector<Node> levelStart_;  // the first node of each level
  // The root's children by their byte: most bytes of a text are read at the root.
  std::array<Node, 256> rootChildren_{};
  // A bit for each pair of bytes a key starts with.
  std::vector<std::uint64_t> firstPairs_ = std::vector<std::uint64_t>(65536 / 64);
  void markFirstPair(unsigned char a, unsigned char b) {
    const unsigned pair = unsigned{a} << 8 | b;
    firstPairs_[pair / 64] |= std::uint64_t{1} << (pair % 64);
  }
};

}  // namespace

std::vector<std::optional<UnitMatch>> findFirstAligned(std::string_view text, std::span<const TextOffset> starts,
                                                       std::span<const std::string_view> needles, std::size_t* steps) {
  std::vector<std::optional<UnitMatch>> found(needles.size());
  std::vector<std::uint32_t> sought;
  for (std::size_t n = 0; n < needles.size(); ++n)
    if (!needles[n].empty() && needles[n].size() <= text.size()) sought.push_back(static_cast<std::uint32_t>(n));
  if (sought.empty()) return found;
  // A node for each byte, numbered in 32 bits; checked before any byte is read.
  std::size_t bytes = 0;
  for (const std::uint32_t n : sought) bytes += needles[n].size();
  if (bytes > kMaximumNeedleBytes)
    refuseReply("Quotes of " + std::to_string(bytes) + " bytes in all are more than the " +
                std::to_string(kMaximumNeedleBytes) + " a quote search can take.");
  // Most long distinct quotes are told apart by their first bytes, looked up in a table at each
  // character, which costs less than following an automaton; the rest are left to it.
  std::size_t counted = 0;
  LeftToSeek left = seekByFixedKeys(text, starts, needles, sought, found, counted);
  sought = std::move(left.needles);
  sortPositionsInByteOrder(sought, needles, counted);

  // One bit for each byte of the text: whether a unit starts there.
  std::vector<std::uint64_t> unitStarts(text.size() / 64 + 1);
  for (const TextOffset start : starts) unitStarts[start / 64] |= std::uint64_t{1} << (start % 64);
  const auto aligned = [&unitStarts](std::size_t offset) {
    return ((unitStarts[offset / 64] >> (offset % 64)) & 1) != 0;
  };

  // Needles that would make more nodes than the text has bytes are sought a part at a time,
  // each part an automaton of about as many nodes as the text has bytes: each pass over the text
  // stands for at least as many bytes of needles, and a part's nodes stay close together (quotes
  // that overlap in the text link across the whole automaton). Quotes whose composed form is
  // three times their bytes take a fraction of the memory.
  const std::size_t budget = std::max(text.size(), std::size_t{1} << 12);
  // Bytes read comparing the rest of a needle whose key is cut, with the places looked at; past
  // its own length the needle is sought again whole, so that its checks stay within its bytes.
  // A whole key is looked at, where it starts inside a unit, at most once for each of its bytes:
  // past that it is sought alone (with those equal to it), where it is the only needle looked at.
  std::vector<std::size_t> spent(needles.size());
  std::vector<std::uint32_t> again, alone;
  BoundaryPairs pairs(text, starts);
  const auto searchInParts = [&](std::span<const std::uint32_t> sorted, std::span<const std::string_view> keys,
                                 bool byItself) {
    Automaton automaton(keys, needles, pairs, counted);
    for (std::size_t lo = 0; lo < sorted.size();) {
      std::size_t hi = lo + 1, nodes = keys[sorted[lo]].size();
      for (; hi < sorted.size(); ++hi) {
        const std::string_view key = keys[sorted[hi]], before = keys[sorted[hi - 1]];
        const auto shared = std::mismatch(key.begin(), key.end(), before.begin(), before.end()).first;
        const auto added = static_cast<std::size_t>(key.end() - shared);
        if (nodes + added > budget) break;
        nodes += added;
      }
      automaton.rebuild(sorted.subspan(lo, hi - lo));
      std::size_t remaining = hi - lo;
      lo = hi;

      const auto unitAt = [&](std::size_t offset) {
        return static_cast<std::size_t>(std::lower_bound(starts.begin(), starts.end(), offset) - starts.begin());
      };
      Node node = kRoot;
      for (std::size_t at = 0; at < text.size() && remaining > 0; ++at) {
        // At the root, bytes no key starts with lead nowhere: most of a text, for a few keys.
        if (node == kRoot) {
          const std::size_t from = at;
          while (at + 1 < text.size() &&
                 !automaton.startsAKey(static_cast<unsigned char>(text[at]), static_cast<unsigned char>(text[at + 1])))
            ++at;
          if (at + 1 == text.size() && !automaton.startsAKey(static_cast<unsigned char>(text[at]))) ++at;
          counted += at - from;
          if (at == text.size()) break;
        }
        node = automaton.stepAligned(node, static_cast<unsigned char>(text[at]), at, aligned, counted);
        const std::size_t end = at + 1;
        // A cut key is looked at wherever it ends: the needle it starts may end further on.
        if (automaton.hasCutKeys()) {
          for (Node t = automaton.pendingCut(node, counted); t != kRoot;
               t = automaton.pendingCut(automaton.nextCutBelow(t), counted)) {
            const std::uint32_t n = automaton.onlyNeedle(t);
            const std::string_view needle = needles[n];
            const std::size_t start = end - automaton.needleLength(t);
            std::size_t cost = 1;
            bool match = false;
            if (aligned(start) && needle.size() <= text.size() - start && aligned(start + needle.size())) {
              const std::string_view rest = needle.substr(automaton.needleLength(t)), there = text.substr(end);
              const auto differs = std::mismatch(rest.begin(), rest.end(), there.begin()).first;
              cost += static_cast<std::size_t>(differs - rest.begin());
              match = differs == rest.end();
            }
            counted += cost;
            spent[n] += cost;
            if (match)
              found[n] = UnitMatch{unitAt(start), unitAt(start + needle.size())};
            else if (spent[n] <= needle.size())
              continue;
            else
              again.push_back(n);
            automaton.markFound(t);
            --remaining;
          }
        }
        // A needle that ends inside a unit is no match; one that ends on a unit boundary is when
        // it starts on one too.
        if (!aligned(end)) continue;
        for (Node t = automaton.pending(node, counted); t != kRoot;
             t = automaton.pending(automaton.nextBelow(t), counted)) {
          ++counted;
          const std::size_t start = end - automaton.needleLength(t);
          if (aligned(start)) {
            const UnitMatch match{unitAt(start), unitAt(end)};
            automaton.forEachNeedle(t, [&](std::uint32_t n) {
              found[n] = match;
              --remaining;
            });
            automaton.markFound(t);
          } else if (const std::uint32_t n = automaton.onlyNeedle(t); !byItself && ++spent[n] > needles[n].size()) {
            automaton.forEachNeedle(t, [&](std::uint32_t m) {
              alone.push_back(m);
              --remaining;
            });
            automaton.markFound(t);
          }
        }
      }
    }
  };

  // Each needle is held up to where it differs from every other (and at least kShortestKey
  // bytes, and past where the table of first bytes found it differ from the text): many long
  // distinct quotes then make an automaton of a few bytes each, whose nodes stay in cache, and
  // the rest of a needle is compared where its key is found.
  std::vector<std::string_view> keys(needles.size());
  const auto shared = [&](std::size_t i, std::size_t j) {
    const std::string_view a = needles[sought[i]], b = needles[sought[j]];
    return static_cast<std::size_t>(std::mismatch(a.begin(), a.end(), b.begin(), b.end()).first - a.begin());
  };
  for (std::size_t i = 0; i < sought.size(); ++i) {
    const std::size_t unique = 1 + std::max(i > 0 ? shared(i, i - 1) : 0, i + 1 < sought.size() ? shared(i, i + 1) : 0);
    const std::size_t least = left.keyBytes.empty() ? 0 : left.keyBytes[sought[i]];
    keys[sought[i]] = needles[sought[i]].substr(0, std::max({unique, kShortestKey, least}));
  }
  searchInParts(sought, keys, false);
  if (!again.empty()) {
    sortPositionsInByteOrder(again, needles, counted);
    for (const std::uint32_t n : again) spent[n] = 0;
    searchInParts(again, needles, false);
  }
  // Each needle sought alone reads the whole text again: as many as the bound leaves room for,
  // and the reply is refused rather than searched past it.
  sortPositionsInByteOrder(alone, needles, counted);
  const std::size_t limit = kAlignedSearchStepsPerByte * (text.size() + bytes);
  for (std::size_t lo = 0, hi = 0; lo < alone.size(); lo = hi) {
    for (hi = lo + 1; hi < alone.size() && needles[alone[hi]] == needles[alone[lo]];) ++hi;
    if (counted + kAloneStepsPerByte * text.size() + needles[alone[lo]].size() > limit) {
      if (steps) *steps += counted;
      refuseReply("A quote search would take more than " + std::to_string(limit) +
                  " steps: quotes that start inside characters at too many places of the text.");
    }
    searchInParts(std::span(alone).subspan(lo, hi - lo), needles, true);
  }
  if (steps) *steps += counted;
  return found;
}

}  // namespace orvale::api::detail
