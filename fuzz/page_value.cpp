// The conversion of a page's message into a bridge value, over value graphs built from the input:
// nodes may be shared, may contain themselves, and arrays may claim more elements than they hold.
// Whatever the graph, the conversion ends, reads a bounded number of nodes, and what it accepts
// keeps within the limits it was given and converts the same under wider limits.
#include <algorithm>
#include <memory>
#include <optional>
#include <variant>
#include <vector>

#include "fuzz_support.hpp"
#include "shell/page_value.hpp"

namespace {

using orvale::app::PageText;
using orvale::app::PageValue;
using orvale::app::PageValueLimits;
using orvale::shellcore::BridgeValue;
using Kind = PageValue::Kind;

// Each node uses only the fields of its kind; elements and members hold indices into the graph's
// nodes, so a node may point at itself or at a node shared with others.
struct Node {
  Kind kind = Kind::undefined;
  bool boolean = false;
  double number = 0;
  std::string text;
  bool unpairedSurrogate = false;
  // The claimed length comes from one input byte, so it can be up to 255 while elements holds at
  // most five entries.
  std::uint32_t length = 0;
  std::vector<std::size_t> elements;
  std::vector<std::pair<std::string, std::size_t>> members;
};

// The graph's last node is undefined: what missing elements and members read as.
struct Graph {
  std::vector<Node> nodes;
  // Mutable so the const GraphValue accessors can count every element and member read, which
  // bounds the conversion's work.
  mutable std::size_t reads = 0;
  // buildGraph always makes at least two nodes, so this index is never below 1.
  std::size_t undefinedNode() const { return nodes.size() - 1; }
};

// The surrogate flag is checked before the size, so such a string is refused at any length; "abc"
// under maxBytes 2 gives tooLong.
PageText textOf(const std::string& utf8, bool unpaired, std::size_t maxBytes) {
  if (unpaired) return {PageText::Status::unpairedSurrogate};
  if (utf8.size() > maxBytes) return {PageText::Status::tooLong};
  return {PageText::Status::ok, utf8};
}

class GraphValue : public PageValue {
 public:
  // Keeps references into graph.nodes, so the graph must outlive every value read from it and must
  // not be resized meanwhile.
  GraphValue(const Graph& graph, std::size_t index) : graph_(graph), node_(graph.nodes[index]) {}

  Kind kind() const override { return node_.kind; }
  bool boolean() const override { return node_.boolean; }
  double number() const override { return node_.number; }
  PageText text(std::size_t maxBytes) const override { return textOf(node_.text, node_.unpairedSurrogate, maxBytes); }
  std::uint32_t length() const override { return node_.length; }
  // An index the node does not hold reads the undefined node: length 200 with three elements makes
  // index 5 undefined.
  std::unique_ptr<PageValue> element(std::uint32_t index) const override {
    ++graph_.reads;
    return read(index < node_.elements.size() ? node_.elements[index] : graph_.undefinedNode());
  }
  // Too many members refuses the whole list; names may repeat, and member() then returns the first
  // match.
  std::optional<std::vector<PageText>> memberNames(std::size_t maxMembers, std::size_t maxBytes) const override {
    if (node_.members.size() > maxMembers) return std::nullopt;
    std::vector<PageText> names;
    for (const auto& member : node_.members) names.push_back(textOf(member.first, false, maxBytes));
    return names;
  }
  std::unique_ptr<PageValue> member(const std::string& name) const override {
    ++graph_.reads;
    for (const auto& member : node_.members)
      if (member.first == name) return read(member.second);
    return read(graph_.undefinedNode());
  }
  // Arrays and objects report their node's address, so a shared or self-containing node looks the
  // same each time it is reached; scalars give null.
  const void* identity() const override {
    return node_.kind == Kind::array || node_.kind == Kind::object ? &node_ : nullptr;
  }

 private:
  std::unique_ptr<PageValue> read(std::size_t index) const { return std::make_unique<GraphValue>(graph_, index); }

  const Graph& graph_;
  const Node& node_;
};

// Builds 1 to 12 nodes from the input plus the trailing undefined node; node 0 is the root.
Graph buildGraph(orvale::fuzz::FuzzInput& input) {
  Graph graph;
  const std::size_t count = 1 + input.below(12);
  graph.nodes.resize(count + 1);
  for (std::size_t i = 0; i < count; ++i) {
    Node& node = graph.nodes[i];
    const std::uint8_t kind = input.byte() % 10;
    // Byte values 0 to 8 are cast straight to Kind; 9 becomes a string whose text reports an
    // unpaired surrogate.
    node.kind = kind == 9 ? Kind::string : static_cast<Kind>(kind);
    node.unpairedSurrogate = kind == 9;
    switch (node.kind) {
      case Kind::boolean: node.boolean = input.flag(); break;
      case Kind::number:
      case Kind::date: node.number = input.number(); break;
      case Kind::string: node.text = input.text(); break;
      case Kind::array:
        node.length = input.byte();
        // Targets range up to count, which is the undefined node, and may include the node itself.
        for (std::size_t n = input.below(6); n > 0; --n) node.elements.push_back(input.below(count + 1));
        break;
      case Kind::object:
        for (std::size_t n = input.below(6); n > 0; --n) {
          // Names are up to five raw bytes, so they may be empty, repeat, or contain NUL.
          std::string name(input.bytes(input.below(6)));
          node.members.emplace_back(std::move(name), input.below(count + 1));
        }
        break;
      default: break;
    }
  }
  return graph;
}

// What an accepted value holds, counting a shared value once for every place it appears.
struct Measure {
  std::size_t depth = 0;  // of nested arrays and objects; 0 for a scalar
  std::size_t values = 0, textBytes = 0, widest = 0;
  bool nul = false;
};

// Recurses through the value, so a node shared twice is counted twice; ["ab", "c"] gives values 3,
// textBytes 3, depth 1, widest 2.
Measure measure(const BridgeValue& value) {
  Measure m;
  m.values = 1;
  auto add = [&m](const Measure& inner) {
    m.depth = std::max(m.depth, inner.depth + 1);
    m.values += inner.values;
    m.textBytes += inner.textBytes;
    m.widest = std::max(m.widest, inner.widest);
    m.nul = m.nul || inner.nul;
  };
  auto addText = [&m](const std::string& text) {
    m.textBytes += text.size();
    m.nul = m.nul || text.find('\0') != std::string::npos;
  };
  if (auto* text = value.getIf<std::string>()) addText(*text);
  if (auto* array = value.getIf<BridgeValue::Array>()) {
    m.depth = 1;
    m.widest = array->size();
    for (const auto& element : *array) add(measure(element));
  }
  if (auto* members = value.getIf<BridgeValue::Dictionary>()) {
    m.depth = 1;
    m.widest = members->size();
    // Member names count toward textBytes and the NUL check, as string values do.
    for (const auto& [name, member] : *members) {
      addText(name);
      add(measure(member));
    }
  }
  return m;
}

// Equality in which NaN equals NaN: a page may post NaN, and it converts the same every time.
bool same(const BridgeValue& a, const BridgeValue& b) {
  const double* x = a.getIf<double>();
  const double* y = b.getIf<double>();
  if (x && y) return *x == *y || (*x != *x && *y != *y);
  const auto* dx = a.getIf<orvale::shellcore::BridgeDate>();
  const auto* dy = b.getIf<orvale::shellcore::BridgeDate>();
  if (dx && dy) return dx->epochMs == dy->epochMs || (dx->epochMs != dx->epochMs && dy->epochMs != dy->epochMs);
  const auto* ax = a.getIf<BridgeValue::Array>();
  const auto* ay = b.getIf<BridgeValue::Array>();
  // The four-iterator std::equal also requires equal lengths, and same is applied to each pair of
  // elements.
  if (ax && ay) return std::equal(ax->begin(), ax->end(), ay->begin(), ay->end(), same);
  const auto* ox = a.getIf<BridgeValue::Dictionary>();
  const auto* oy = b.getIf<BridgeValue::Dictionary>();
  if (ox && oy)
    return std::equal(ox->begin(), ox->end(), oy->begin(), oy->end(),
                      [](const auto& p, const auto& q) { return p.first == q.first && same(p.second, q.second); });
  // All other kinds use the value's own equality.
  return a == b;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  orvale::fuzz::FuzzInput input(data, size);
  // Each limit may be zero, so the conversion is also driven with no depth, elements, values or
  // text allowed.
  PageValueLimits limits;
  limits.maxDepth = input.below(8);
  limits.maxElements = input.below(8);
  limits.maxValues = input.below(48);
  limits.maxTextBytes = input.below(64);
  const Graph graph = buildGraph(input);
  const GraphValue root(graph, 0);

  const auto converted = orvale::app::bridgeValueFromPage(root, limits);
  // Every node read is converted and counted, except members that are undefined, which an
  // object has at most maxElements of.
  ORVALE_FUZZ_CHECK(graph.reads <= (limits.maxValues + 1) * (limits.maxElements + 1));
  // The conversion returns either a value or a refusal that must carry a reason.
  const auto* value = std::get_if<BridgeValue>(&converted);
  if (!value) {
    ORVALE_FUZZ_CHECK(!std::get<orvale::app::PageValueRefusal>(converted).reason.empty());
    return 0;
  }
  const Measure m = measure(*value);
  ORVALE_FUZZ_CHECK(m.depth <= limits.maxDepth);
  ORVALE_FUZZ_CHECK(m.widest <= limits.maxElements);
  ORVALE_FUZZ_CHECK(m.values <= limits.maxValues);
  ORVALE_FUZZ_CHECK(m.textBytes <= limits.maxTextBytes);
  ORVALE_FUZZ_CHECK(!m.nul);

  // Doubling and adding one widens every limit, including zero: maxDepth 0 becomes 1 and 3 becomes
  // 7.
  const PageValueLimits wider{limits.maxDepth * 2 + 1, limits.maxElements * 2 + 1, limits.maxValues * 2 + 1,
                              limits.maxTextBytes * 2 + 1};
  const auto again = orvale::app::bridgeValueFromPage(root, wider);
  // A value accepted under the tighter limits must also be accepted under the wider ones and
  // compare equal, with NaN matching NaN.
  ORVALE_FUZZ_CHECK(std::holds_alternative<BridgeValue>(again) && same(std::get<BridgeValue>(again), *value));
  return 0;
}
