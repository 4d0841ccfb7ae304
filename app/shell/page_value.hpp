#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "orvale/shellcore/bridge_value.hpp"

namespace orvale::app {

// Text of the page, as far as the reader could take it.
struct PageText {
  enum class Status {
    ok,
    // A UTF-16 surrogate without its partner: no UTF-8 text is the same string.
    unpairedSurrogate,
    // Longer than the reader was allowed to take.
    tooLong,
  };
  Status status = Status::ok;
  std::string utf8{};
};

// One value of a message the page posted, read one node at a time. The web shell implements it
// over the engine's values, tests over plain trees. Nothing here may run code of the page.
class PageValue {
 public:
  enum class Kind { undefined, null, boolean, number, string, date, array, object, unsupported };

  virtual ~PageValue() = default;
  virtual Kind kind() const = 0;
  virtual bool boolean() const = 0;
  // A number, or a date's milliseconds since 1 January 1970.
  virtual double number() const = 0;
  // A string, when its UTF-8 form has at most `maxBytes` bytes.
  virtual PageText text(std::size_t maxBytes) const = 0;
  // An array's length as the page set it; elements past the end, and holes, are undefined.
  virtual std::uint32_t length() const = 0;
  virtual std::unique_ptr<PageValue> element(std::uint32_t index) const = 0;
  // The names of an object's own enumerable members, in the engine's order, each at most
  // `maxBytes` long; none when the object has more than `maxMembers` of them. Members the
  // object inherits are not its members.
  virtual std::optional<std::vector<PageText>> memberNames(std::size_t maxMembers, std::size_t maxBytes) const = 0;
  virtual std::unique_ptr<PageValue> member(const std::string& name) const = 0;
  // Arrays and objects: the same object gives the same identity for as long as a node that
  // reads it is alive. Other values give none.
  virtual const void* identity() const = 0;
};

// How much one message may hold. The counts take a value that the page shares between several
// places once for every place, as the converted message holds it that often.
struct PageValueLimits {
  std::size_t maxDepth = 64;
  std::size_t maxElements = 10'000;    // of one array or one object
  std::size_t maxValues = 50'000;      // in the whole message
  std::size_t maxTextBytes = 4 << 20;  // of all strings and member names together
};

// Why a message was refused: a sentence for the log, which never quotes the message.
struct PageValueRefusal {
  std::string reason;
  bool operator==(const PageValueRefusal&) const = default;
};

using PageValueConversion = std::variant<shellcore::BridgeValue, PageValueRefusal>;

// The message body as the bridge value it stands for. Every member name is data: "__proto__"
// and "constructor" are members like any other. A member that is undefined is left out, an
// undefined element becomes null; dates stay dates. Refused: strings holding NUL or an unpaired
// surrogate, functions and other values no message carries, values that contain themselves,
// and messages beyond the limits. An object the page shares between several places is read
// once. Reads at most `maxValues` nodes, whatever the message holds.
PageValueConversion bridgeValueFromPage(const PageValue& body, const PageValueLimits& limits = {});

}  // namespace orvale::app
