#pragma once

// Builds a bridge value tree from fuzzer bytes. One byte picks the kind of each node; strings and
// member names are most often words the bridge knows, so the fuzzer reaches the message cases
// instead of spending its time on unknown keys. The grammar (fuzz/make_seeds.py writes seeds in it):
//   node  := kind:u8 payload       kind % 8: 0 null, 1 boolean (u8 & 1), 2 number (8 bytes, big
//            endian IEEE), 3 small integer (u8), 4 string, 5 date (8 bytes), 6 array (u8 % 6 nodes),
//            7 dictionary (u8 % 8 of: string node)
//   string := u8 < 128: the known word u8 % words | else: u8 length, then that many bytes

#include <array>
#include <string>
#include <string_view>

#include "fuzz_support.hpp"
#include "orvale/shellcore/bridge_value.hpp"

namespace orvale::fuzz {

inline constexpr std::array<std::string_view, 32> kBridgeWords{"type",
                                                               "token",
                                                               "access_token",
                                                               "expires_at",
                                                               "signedOut",
                                                               "requestSignIn",
                                                               "destination",
                                                               "importMedia",
                                                               "importZotero",
                                                               "connection_id",
                                                               "accountChanged",
                                                               "projectChanged",
                                                               "openCapture",
                                                               "reauthenticate",
                                                               "openDestination",
                                                               "kind",
                                                               "identifier",
                                                               "repository",
                                                               "shelfmark",
                                                               "item_key",
                                                               "target_label",
                                                               "slug",
                                                               "name",
                                                               "",
                                                               "/library?q=a",
                                                               "__proto__",
                                                               "constructor",
                                                               "abc",
                                                               "r\n",
                                                               std::string_view("x\0y", 3),
                                                               "\xff",
                                                               "signedout"};

inline std::string fuzzWord(FuzzInput& input) {
  const std::uint8_t choice = input.byte();
  if (choice < 128) return std::string(kBridgeWords[choice % kBridgeWords.size()]);
  return std::string(input.text());
}

inline shellcore::BridgeValue fuzzBridgeValue(FuzzInput& input, int depth = 0) {
  using shellcore::BridgeValue;
  const std::uint8_t kind = input.byte() % 8;
  switch (depth >= 8 && kind >= 6 ? 0 : kind) {
    case 0: return BridgeValue(nullptr);
    case 1: return BridgeValue(input.flag());
    case 2: return BridgeValue(input.number());
    case 3: return BridgeValue(static_cast<int>(input.byte()));
    case 4: return BridgeValue(fuzzWord(input));
    case 5: return BridgeValue(shellcore::BridgeDate{input.number()});
    case 6: {
      BridgeValue::Array elements;
      for (std::size_t count = input.below(6); count > 0; --count)
        elements.push_back(fuzzBridgeValue(input, depth + 1));
      return BridgeValue(std::move(elements));
    }
    default: {
      BridgeValue::Dictionary members;
      for (std::size_t count = input.below(8); count > 0; --count) {
        std::string key = fuzzWord(input);
        members.insert_or_assign(std::move(key), fuzzBridgeValue(input, depth + 1));
      }
      return BridgeValue(std::move(members));
    }
  }
}

}  // namespace orvale::fuzz
