/*
 * Converts a posted message into a bridge value by walking it recursively with one Converter,
 * whose running counts enforce every limit across the whole message; any refusal is thrown as
 * Refused and caught once at the top. A container with an identity that is still open means a
 * cycle, while one already done is served from a cache and its counts are charged again. Nodes
 * read from the page are kept so that identities stay unique.
 */
#include "shell/page_value.hpp"

#include <algorithm>
#include <unordered_map>
#include <unordered_set>

namespace orvale::app {

namespace {

using shellcore::BridgeValue;

struct Refused {
  std::string reason;
};

class Converter {
 public:
  explicit Converter(const PageValueLimits& limits) : limits_(limits) {}

  BridgeValue convert(const PageValue& value, std::size_t depth) {
    // Counted before its kind is known, so an unsupported node or a cached container also costs
    // one value.
    countValues(1);
    switch (value.kind()) {
      case PageValue::Kind::undefined:
      case PageValue::Kind::null: return BridgeValue(nullptr);
      case PageValue::Kind::boolean: return BridgeValue(value.boolean());
      case PageValue::Kind::number: return BridgeValue(value.number());
      case PageValue::Kind::date: return BridgeValue(shellcore::BridgeDate{value.number()});
      case PageValue::Kind::string: return BridgeValue(checkedText(value.text(remainingBytes()), "a string"));
      case PageValue::Kind::array:
      case PageValue::Kind::object: return container(value, depth);
      case PageValue::Kind::unsupported: break;
    }
    throw Refused{"it holds a function or another value that no message carries"};
  }

 private:
  // What one array or object came to, kept for the other places that share it.
  struct Converted {
    BridgeValue value;
    std::size_t values = 0, bytes = 0;
    // Levels of arrays and objects, itself included: placed deeper, a shared value nests deeper.
    std::size_t height = 0;
  };

  BridgeValue container(const PageValue& value, std::size_t depth) {
    // With maxDepth 64, a container at depth 63 is the deepest converted; one at depth 64 is
    // refused.
    if (depth >= limits_.maxDepth) throw tooDeep();
    const void* identity = value.identity();
    if (identity) {
      if (open_.contains(identity)) throw Refused{"it contains itself"};
      if (auto done = done_.find(identity); done != done_.end()) {
        // A reused container can sit deeper than before: height 3 at depth 62 reaches 65, past 64,
        // and is refused.
        if (depth + done->second.height > limits_.maxDepth) throw tooDeep();
        // Its own node was counted on the way in.
        countValues(done->second.values - 1);
        countBytes(done->second.bytes);
        deepest_ = std::max(deepest_, depth + done->second.height);
        return done->second.value;
      }
      open_.insert(identity);
    }
    // valuesBefore leaves out this container's own node, counted on entry, so the cached count
    // includes it; deepest_ is reset so the height covers only this subtree.
    std::size_t valuesBefore = values_ - 1, bytesBefore = bytes_, deepestOutside = deepest_;
    deepest_ = depth + 1;
    BridgeValue converted = value.kind() == PageValue::Kind::array ? array(value, depth) : object(value, depth);
    // A container at depth 2 holding one array of numbers: deepest_ goes to 3, then to 4 inside,
    // so height is 2.
    const std::size_t height = deepest_ - depth;
    deepest_ = std::max(deepestOutside, deepest_);
    if (identity) {
      open_.erase(identity);
      done_.emplace(identity, Converted{converted, values_ - valuesBefore, bytes_ - bytesBefore, height});
    }
    return converted;
  }

  BridgeValue array(const PageValue& value, std::size_t depth) {
    std::uint32_t length = value.length();
    // Checked before reserving, so a claimed huge length never allocates.
    if (length > limits_.maxElements) throw tooManyElements();
    BridgeValue::Array elements;
    elements.reserve(length);
    for (std::uint32_t i = 0; i < length; ++i) elements.push_back(convert(*keep(value.element(i)), depth + 1));
    return BridgeValue(std::move(elements));
  }

  BridgeValue object(const PageValue& value, std::size_t depth) {
    auto names = value.memberNames(limits_.maxElements, remainingBytes());
    // None from the reader means more members than maxElements.
    if (!names) throw tooManyElements();
    BridgeValue::Dictionary members;
    for (const auto& name : *names) {
      std::string key = checkedText(name, "a member name");
      auto member = keep(value.member(key));
      // Skipped after its name was checked, so the name's bytes stay charged.
      if (member->kind() == PageValue::Kind::undefined) continue;  // as if it were not there
      members.insert_or_assign(std::move(key), convert(*member, depth + 1));
    }
    return BridgeValue(std::move(members));
  }

  std::string checkedText(const PageText& text, const char* what) {
    switch (text.status) {
      case PageText::Status::unpairedSurrogate: throw Refused{std::string(what) + " holds an unpaired surrogate"};
      case PageText::Status::tooLong: throw tooMuchText();
      case PageText::Status::ok: break;
    }
    // Text passes only when free of NUL; its bytes are charged after every check.
    if (text.utf8.find('\0') != std::string::npos) throw Refused{std::string(what) + " holds a NUL character"};
    countBytes(text.utf8.size());
    return text.utf8;
  }

  // Arrays and objects stay alive until the end, so no identity is given to another object.
  const PageValue* keep(std::unique_ptr<PageValue> value) {
    if (!value) throw Refused{"the web view could not read it"};
    const PageValue* kept = value.get();
    // Only the latest node without identity is held in current_; every container stays in alive_.
    if (kept->identity())
      alive_.push_back(std::move(value));
    else
      current_ = std::move(value);
    return kept;
  }

  void countValues(std::size_t count) {
    // Subtracting instead of adding cannot overflow: values_ never exceeds maxValues.
    if (count > limits_.maxValues - values_)
      throw Refused{"it holds more than " + std::to_string(limits_.maxValues) + " values"};
    values_ += count;
  }

  void countBytes(std::size_t count) {
    if (count > remainingBytes()) throw tooMuchText();
    bytes_ += count;
  }

  std::size_t remainingBytes() const { return limits_.maxTextBytes - bytes_; }

  Refused tooDeep() const {
    return Refused{"it is nested deeper than " + std::to_string(limits_.maxDepth) + " levels"};
  }
  Refused tooManyElements() const {
    return Refused{"an array or object in it has more than " + std::to_string(limits_.maxElements) + " elements"};
  }
  Refused tooMuchText() const {
    return Refused{"its text is longer than " + std::to_string(limits_.maxTextBytes) + " bytes"};
  }

  const PageValueLimits& limits_;
  std::size_t values_ = 0, bytes_ = 0;
  // The deepest level an array or object reached in the container being converted.
  std::size_t deepest_ = 0;
  std::unordered_set<const void*> open_;
  std::unordered_map<const void*, Converted> done_;
  std::vector<std::unique_ptr<PageValue>> alive_;
  std::unique_ptr<PageValue> current_;
};

}  // namespace

PageValueConversion bridgeValueFromPage(const PageValue& body, const PageValueLimits& limits) {
  try {
    // A fresh converter per message, so no cache or count carries over.
    return Converter(limits).convert(body, 0);
  } catch (const Refused& refused) {
    return PageValueRefusal{refused.reason};
  }
}

}  // namespace orvale::app
