#pragma once

// Item keys in the form Zotero libraries use: eight characters of a 33-character alphabet
// without 0, 1 and O.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace orvale::api {

struct ZoteroItemKey {
  static constexpr std::string_view alphabet = "23456789ABCDEFGHIJKLMNPQRSTUVWXYZ";

  // A new key from the system's secure random source, each character drawn uniformly.
  static std::string make();
  // The same from a given source of 64-bit random numbers (for tests).
  static std::string make(const std::function<std::uint64_t()>& random);

  // Exactly eight characters, each in the alphabet (lower case is not).
  static bool isValid(std::string_view text);
};

}  // namespace orvale::api
