#pragma once

#include <exception>
#include <string>

#include "orvale/shellcore/bridge_message.hpp"
#include "orvale/shellcore/bridge_value.hpp"

namespace orvale::shellcore {

// Why a message body was refused. Refused messages are dropped without a word to the user, so
// what() is a developer's description only.
class BridgeParseError : public std::exception {
 public:
  enum class Kind {
    notADictionary,  // the body is not a dictionary
    missingField,    // a required key is absent, not a string, empty, or unfit for a header
    unknownType,     // "type" names no known message
  };

  static BridgeParseError notADictionary() { return BridgeParseError(Kind::notADictionary, {}); }
  static BridgeParseError missingField(std::string key) { return BridgeParseError(Kind::missingField, std::move(key)); }
  static BridgeParseError unknownType(std::string type) { return BridgeParseError(Kind::unknownType, std::move(type)); }

  Kind kind() const { return kind_; }
  // The wire key for missingField, the received type for unknownType, empty otherwise.
  const std::string& detail() const { return detail_; }
  const char* what() const noexcept override { return description_.c_str(); }

  bool operator==(const BridgeParseError& other) const { return kind_ == other.kind_ && detail_ == other.detail_; }

 private:
  BridgeParseError(Kind kind, std::string detail);

  Kind kind_;
  std::string detail_;
  std::string description_;
};

// Turns one message body posted by the page into a BridgeMessage. Stateless.
struct BridgeParser {
  BridgeParser() = delete;

  // Throws BridgeParseError when the body is refused; never returns a partial message.
  static BridgeMessage parse(const BridgeValue& body);
};

}  // namespace orvale::shellcore
