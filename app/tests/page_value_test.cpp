/*
 * Tests bridgeValueFromPage, which turns a value held by the page's script engine into a
 * BridgeValue or a refusal with a reason. TreeValue answers the PageValue interface from a plain
 * Node tree built by Trees. It converts the tree's UTF-16 text with utf8 and counts every element
 * and member read in Reads. The tests check results, refusal reasons and inclusive limits, and
 * that huge, deep, shared or cyclic shapes are refused after few reads.
 */
#include <gtest/gtest.h>

#include <deque>
#include <functional>

#include "shell/page_value.hpp"

namespace orvale::app {

// Lets GoogleTest print a refusal by its reason when an expectation fails.
void PrintTo(const PageValueRefusal& refusal, std::ostream* out) { *out << "refused: " << refusal.reason; }

namespace {

using shellcore::BridgeDate;
using shellcore::BridgeValue;
using Kind = PageValue::Kind;

// A page value as a plain tree. Nodes may be shared and may contain themselves; strings are
// UTF-16, as the engine holds them.
struct Node {
  Kind kind = Kind::undefined;
  bool boolean = false;
  double number = 0;
  std::u16string text{};
  std::uint32_t length = 0;  // arrays: may exceed the elements given
  // Elements past the end of this list read as undefined, so a length beyond it makes holes.
  std::vector<Node*> elements{};
  std::vector<std::pair<std::u16string, Node*>> members{};
};

// How often the conversion asked the tree for a node.
struct Reads {
  // The counts stay low when the conversion refuses early or reads a shared node only once.
  int elements = 0, members = 0;
};

// Converts UTF-16 to UTF-8 as the engine would hand text over. A surrogate left without its
// partner, high or low, stops the conversion with unpairedSurrogate.
PageText utf8(const std::u16string& text, std::size_t maxBytes) {
  PageText out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char32_t c = text[i];
    // A high surrogate followed by a low one makes one code point: D83D DE00 gives 0x10000 + (0x3D
    // << 10) + 0x200 = 0x1F600, written below as F0 9F 98 80.
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF)
      c = 0x10000 + ((c - 0xD800) << 10) + (text[++i] - 0xDC00);
    else if (c >= 0xD800 && c <= 0xDFFF)
      return {PageText::Status::unpairedSurrogate};
    if (c < 0x80) {
      out.utf8 += static_cast<char>(c);
    } else if (c < 0x800) {
      out.utf8 += static_cast<char>(0xC0 | (c >> 6));
      out.utf8 += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      out.utf8 += static_cast<char>(0xE0 | (c >> 12));
      out.utf8 += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out.utf8 += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      out.utf8 += static_cast<char>(0xF0 | (c >> 18));
      out.utf8 += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      out.utf8 += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out.utf8 += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  // The limit is checked on the UTF-8 length once the whole text is converted, so "é" counts 2
  // bytes, and an unpaired surrogate is reported before any length.
  if (out.utf8.size() > maxBytes) return {PageText::Status::tooLong};
  return out;
}

class TreeValue final : public PageValue {
 public:
  TreeValue(const Node* node, Reads& reads) : node_(node), reads_(reads) {}
  // A null node stands for undefined; element and member hand one out for anything the tree lacks.
  Kind kind() const override { return node_ ? node_->kind : Kind::undefined; }
  bool boolean() const override { return node_->boolean; }
  double number() const override { return node_->number; }
  PageText text(std::size_t maxBytes) const override { return utf8(node_->text, maxBytes); }
  std::uint32_t length() const override { return node_->length; }
  // Each call counts as one element read; an index past the elements given yields undefined, which
  // the conversion turns into null.
  std::unique_ptr<PageValue> element(std::uint32_t index) const override {
    ++reads_.elements;
    return std::make_unique<TreeValue>(index < node_->elements.size() ? node_->elements[index] : nullptr, reads_);
  }
  // Refuses the whole list, before converting any name, when there are more names than maxMembers,
  // so 100000 members cost no name conversions. Otherwise each name carries its own status.
  std::optional<std::vector<PageText>> memberNames(std::size_t maxMembers, std::size_t maxBytes) const override {
    if (node_->members.size() > maxMembers) return std::nullopt;
    std::vector<PageText> names;
    for (const auto& member : node_->members) names.push_back(utf8(member.first, maxBytes));
    return names;
  }
  // Looks the name up by its UTF-8 form and takes the first match; a missing name gives undefined,
  // which the conversion leaves out of the dictionary.
  std::unique_ptr<PageValue> member(const std::string& name) const override {
    ++reads_.members;
    for (const auto& member : node_->members)
      if (utf8(member.first, SIZE_MAX).utf8 == name) return std::make_unique<TreeValue>(member.second, reads_);
    return std::make_unique<TreeValue>(nullptr, reads_);
  }
  // Only arrays and objects have an identity, the node's address, which lets the conversion
  // recognise a node met before, whether shared or in a cycle. Equal scalars are never taken as
  // the same value.
  const void* identity() const override {
    return node_ && (node_->kind == Kind::array || node_->kind == Kind::object) ? node_ : nullptr;
  }

 private:
  const Node* node_;
  Reads& reads_;
};

// Builds trees whose nodes live as long as the test.
class Trees {
 public:
  Node* undefined() { return add({Kind::undefined}); }
  Node* null() { return add({Kind::null}); }
  Node* boolean(bool value) { return add({.kind = Kind::boolean, .boolean = value}); }
  Node* number(double value) { return add({.kind = Kind::number, .number = value}); }
  Node* date(double epochMs) { return add({.kind = Kind::date, .number = epochMs}); }
  Node* string(std::u16string text) { return add({.kind = Kind::string, .text = std::move(text)}); }
  // A function arrives as unsupported, which the conversion refuses.
  Node* function() { return add({Kind::unsupported}); }
  Node* array(std::vector<Node*> elements) {
    auto length = static_cast<std::uint32_t>(elements.size());
    return add({.kind = Kind::array, .length = length, .elements = std::move(elements)});
  }
  // Has a length but no elements, so every index is a hole.
  Node* sparseArray(std::uint32_t length) { return add({.kind = Kind::array, .length = length}); }
  Node* object(std::vector<std::pair<std::u16string, Node*>> members) {
    return add({.kind = Kind::object, .members = std::move(members)});
  }

 private:
  Node* add(Node node) { return &nodes_.emplace_back(std::move(node)); }
  // A deque keeps each node at its address while more are added, so the Node pointers handed out
  // stay valid for the whole test.
  std::deque<Node> nodes_;
};

PageValueConversion convert(const Node* root, Reads& reads, const PageValueLimits& limits = {}) {
  return bridgeValueFromPage(TreeValue(root, reads), limits);
}

TEST(PageValue, ConvertsWhatAMessageHolds) {
  Trees t;
  Reads reads;
  struct Case {
    const char* name;
    Node* value;
    BridgeValue expected;
  };
  // Covers each kind. Undefined becomes null as a whole body or as an array element, but a member
  // holding undefined is dropped, and names such as __proto__ are kept as ordinary keys.
  const Case cases[] = {
      {"null", t.null(), nullptr},
      {"undefined body", t.undefined(), nullptr},
      {"boolean", t.boolean(true), true},
      {"number", t.number(-0.5), -0.5},
      {"date", t.date(1700000000000.0), BridgeDate{1700000000000.0}},
      {"text beyond the BMP", t.string(u"a\U0001F600\u00e9"), "a\U0001F600\u00e9"},
      {"undefined elements are null", t.array({t.number(1), t.undefined()}), BridgeValue::Array{1, nullptr}},
      {"holes are null", t.sparseArray(2), BridgeValue::Array{nullptr, nullptr}},
      // What arrives for a typed array: its elements by index.
      {"typed array", t.object({{u"0", t.number(7)}, {u"1", t.number(8)}}),
       BridgeValue::Dictionary{{"0", 7}, {"1", 8}}},
      {"undefined members are left out", t.object({{u"type", t.string(u"signedOut")}, {u"u", t.undefined()}}),
       BridgeValue::Dictionary{{"type", "signedOut"}}},
      {"every name is data",
       t.object({{u"__proto__", t.object({{u"name", t.string(u"injected")}})},
                 {u"constructor", t.string(u"c")},
                 {u"toString", t.number(1)}}),
       BridgeValue::Dictionary{
           {"__proto__", BridgeValue::Dictionary{{"name", "injected"}}}, {"constructor", "c"}, {"toString", 1}}},
  };
  for (const auto& c : cases) EXPECT_EQ(convert(c.value, reads), PageValueConversion(c.expected)) << c.name;
}

TEST(PageValue, RefusesWhatNoMessageHolds) {
  Trees t;
  Node* deep = t.array({});
  // 10001 nested arrays, far past the 64-level limit.
  for (int i = 0; i < 10'000; ++i) deep = t.array({deep});
  Node* cycle = t.object({{u"type", t.string(u"token")}});
  cycle->members.emplace_back(u"self", cycle);
  Node* cycleThroughArray = t.array({});
  cycleThroughArray->elements = {t.object({{u"back", cycleThroughArray}})};
  cycleThroughArray->length = 1;
  // A typed array arrives as an object with a member per element.
  Node* typedArray = t.object({});
  // 100000 members all named "0", each with a null node; memberNames refuses them by count alone.
  for (int i = 0; i < 100'000; ++i) typedArray->members.emplace_back(u"0", nullptr);
  Node* manyTexts = t.array({});
  // Five strings of 2^20 characters each, 5 MiB in all: none is over the 4 MiB limit alone, only
  // their sum is.
  for (int i = 0; i < 5; ++i) manyTexts->elements.push_back(t.string(std::u16string(1 << 20, u'x')));
  manyTexts->length = 5;

  struct Case {
    const char* name;
    Node* value;
    const char* reason;
  };
  const Case cases[] = {
      {"NUL in a string", t.object({{u"access_token", t.string(std::u16string(u"ab\0cd", 5))}}),
       "a string holds a NUL character"},
      {"NUL in a name", t.object({{std::u16string(u"type\0x", 6), t.string(u"token")}}),
       "a member name holds a NUL character"},
      {"lone high surrogate", t.string(u"x\xD800y"), "a string holds an unpaired surrogate"},
      {"lone low surrogate at the end", t.array({t.string(u"x\xDC00")}), "a string holds an unpaired surrogate"},
      {"surrogate in a name", t.object({{u"\xDBFF", t.null()}}), "a member name holds an unpaired surrogate"},
      {"function", t.object({{u"f", t.function()}}), "it holds a function or another value that no message carries"},
      {"array length of 2^32 - 1", t.sparseArray(4294967295u), "an array or object in it has more than 10000 elements"},
      {"typed array of 100 kB", typedArray, "an array or object in it has more than 10000 elements"},
      {"array of 2 MiB", t.sparseArray(2 << 20), "an array or object in it has more than 10000 elements"},
      {"deep nesting", deep, "it is nested deeper than 64 levels"},
      {"cycle", cycle, "it contains itself"},
      {"cycle through an array", cycleThroughArray, "it contains itself"},
      {"more than 4 MiB of text", manyTexts, "its text is longer than 4194304 bytes"},
  };
  for (const auto& c : cases) {
    Reads reads;
    EXPECT_EQ(convert(c.value, reads), PageValueConversion(PageValueRefusal{c.reason})) << c.name;
    // Every refusal comes within 20000 reads, so the conversion stops at the first limit it meets
    // rather than walking a length of 2^32 - 1 or all 10001 levels.
    EXPECT_LE(reads.elements + reads.members, 20'000) << c.name;
  }
}

TEST(PageValue, SharedObjectsAreReadOnceAndCountedWhereverTheyAppear) {
  Trees t;
  Node* leaf = t.object({{u"name", t.string(u"shared")}});
  Node* pair = t.array({leaf, leaf});
  Reads reads;
  BridgeValue::Dictionary leafValue{{"name", "shared"}};
  EXPECT_EQ(convert(t.object({{u"a", pair}, {u"b", pair}}), reads),
            PageValueConversion(BridgeValue::Dictionary{{"a", BridgeValue::Array{leafValue, leafValue}},
                                                        {"b", BridgeValue::Array{leafValue, leafValue}}}));
  // The pair is read once though it appears under both a and b. That makes 2 element reads for its
  // two slots and 3 member reads, for a, b and the leaf's name.
  EXPECT_EQ(reads.elements, 2);
  EXPECT_EQ(reads.members, 3);

  // Forty levels of [x, x] are about a hundred nodes that stand for 2^40 values.
  Node* doubling = t.string(u"leaf");
  for (int i = 0; i < 40; ++i) doubling = t.array({doubling, doubling});
  Reads doublingReads;
  EXPECT_EQ(convert(doubling, doublingReads), PageValueConversion(PageValueRefusal{"it holds more than 50000 values"}));
  // At most two element reads per level: the shared value is counted again without being walked
  // again, and refused once the count passes 50000 values.
  EXPECT_LE(doublingReads.elements, 80);

  // Within the limits, the shared value is copied to every place.
  Node* small = t.string(u"s");
  for (int i = 0; i < 10; ++i) small = t.array({small, small});
  Reads smallReads;
  // Ten levels hold 1023 arrays and 1024 leaves, 2047 values in all, so a limit of 2047 passes and
  // 2046 is refused.
  auto converted = convert(small, smallReads, {.maxValues = 2047});
  ASSERT_TRUE(std::holds_alternative<BridgeValue>(converted));
  std::function<int(const BridgeValue&)> leaves = [&](const BridgeValue& value) {
    const auto* array = value.getIf<BridgeValue::Array>();
    if (!array) return 1;
    int sum = 0;
    for (const auto& element : *array) sum += leaves(element);
    return sum;
  };
  // Every leaf place gets its own copy: 2^10 = 1024.
  EXPECT_EQ(leaves(std::get<BridgeValue>(converted)), 1024);
  EXPECT_EQ(convert(small, smallReads, {.maxValues = 2046}),
            PageValueConversion(PageValueRefusal{"it holds more than 2046 values"}));
}

TEST(PageValue, LimitsAreInclusive) {
  Trees t;
  Reads reads;
  std::vector<Node*> elements(10'000, t.number(1));
  EXPECT_TRUE(std::holds_alternative<BridgeValue>(convert(t.array(elements), reads)));
  elements.push_back(t.number(1));
  EXPECT_FALSE(std::holds_alternative<BridgeValue>(convert(t.array(elements), reads)));

  Node* nested = t.null();
  for (int i = 0; i < 64; ++i) nested = t.array({nested});
  EXPECT_TRUE(std::holds_alternative<BridgeValue>(convert(nested, reads)));
  EXPECT_FALSE(std::holds_alternative<BridgeValue>(convert(t.array({nested}), reads)));

  // A shared value read first near the top counts its own levels again wherever else it appears.
  Node* deep = t.null();
  for (int i = 0; i < 60; ++i) deep = t.array({deep});
  Node* placedDeeper = deep;
  for (int i = 0; i < 3; ++i) placedDeeper = t.array({placedDeeper});
  // deep has 60 levels. In the first array it sits at levels 2 to 61, and again under the three
  // wrappers of placedDeeper at levels 5 to 64, which passes. One more wrapper puts its last level
  // at 65.
  EXPECT_TRUE(std::holds_alternative<BridgeValue>(convert(t.array({deep, placedDeeper}), reads)));
  EXPECT_EQ(convert(t.array({deep, t.array({placedDeeper})}), reads),
            PageValueConversion(PageValueRefusal{"it is nested deeper than 64 levels"}));

  // 4 << 20 = 4194304 characters, exactly the text limit, so the string passes alone; inside an
  // object the one-byte name "k" makes 4194305.
  Node* text = t.string(std::u16string(4 << 20, u'x'));
  EXPECT_TRUE(std::holds_alternative<BridgeValue>(convert(text, reads)));
  EXPECT_FALSE(std::holds_alternative<BridgeValue>(convert(t.object({{u"k", text}}), reads))) << "the name counts too";
}

}  // namespace
}  // namespace orvale::app
