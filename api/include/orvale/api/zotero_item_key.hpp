#pragma once

// Item keys in the form Zotero libraries use: eight characters from a fixed alphabet of 33.

#include <string>
#include <string_view>

namespace orvale::api {

struct ZoteroItemKey {
  // The digits 2 to 9 and the upper-case letters without O.
  static constexpr std::string_view alphabet = "23456789ABCDEFGHIJKLMNPQRSTUVWXYZ";

  // A new key drawn uniformly from the system's secure random source.
  static std::string make();
  // Exactly eight characters, each in the alphabet (lower case, "0", "1" and "O" are not).
  static bool isValid(std::string_view key);
};

}  // namespace orvale::api
