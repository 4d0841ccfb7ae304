// The bridge parser on message bodies built from the input: it refuses with BridgeParseError or
// returns a message whose required fields hold what the parser promises.
#include <variant>

#include "bridge_value_builder.hpp"
#include "fuzz_support.hpp"
#include "orvale/shellcore/bridge_parser.hpp"

namespace {

using orvale::shellcore::BridgeMessage;

bool fitsAHeader(std::string_view text) {
  return text.find_first_of(std::string_view("\r\n\0", 3)) == std::string_view::npos;
}

void checkMessage(const BridgeMessage& message) {
  if (auto* token = std::get_if<BridgeMessage::Token>(&message.value)) {
    ORVALE_FUZZ_CHECK(!token->accessToken.empty());
    ORVALE_FUZZ_CHECK(fitsAHeader(token->accessToken));
  } else if (auto* zotero = std::get_if<BridgeMessage::ImportZotero>(&message.value)) {
    ORVALE_FUZZ_CHECK(!zotero->connectionId || !zotero->connectionId->empty());
  } else if (auto* open = std::get_if<BridgeMessage::OpenDestination>(&message.value)) {
    ORVALE_FUZZ_CHECK(!open->kind.empty());
    ORVALE_FUZZ_CHECK(!open->identifier || !open->identifier->empty());
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  orvale::fuzz::FuzzInput input(data, size);
  const orvale::shellcore::BridgeValue body = orvale::fuzz::fuzzBridgeValue(input);
  try {
    const BridgeMessage message = orvale::shellcore::BridgeParser::parse(body);
    checkMessage(message);
    // Stateless: the same body gives the same message (unless a NaN makes it unequal to itself).
    if (message == message) ORVALE_FUZZ_CHECK(orvale::shellcore::BridgeParser::parse(body) == message);
  } catch (const orvale::shellcore::BridgeParseError& error) {
    ORVALE_FUZZ_CHECK(error.what() != nullptr);
  }
  return 0;
}
