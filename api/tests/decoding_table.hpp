#pragma once

// Table-driven decoding checks: each case is a document and either the value it must decode
// to or none when decoding must fail.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "orvale/api/json_coding.hpp"

namespace orvale::api::tests {

template <class T>
struct DecodeCase {
  std::string name;
  std::string json;
  std::optional<T> expected;  // none: must fail
};

template <class T>
void expectDecoding(const std::vector<DecodeCase<T>>& cases) {
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name + ": " + c.json);
    if (c.expected) {
      try {
        EXPECT_EQ(decodeJSON<T>(c.json), *c.expected);
      } catch (const std::exception& e) {
        ADD_FAILURE() << "did not decode: " << e.what();
      }
    } else {
      EXPECT_THROW(decodeJSON<T>(c.json), DecodingError);
    }
  }
}

// Every listed key of a valid document is required: leaving it out or making it null fails.
template <class T>
void expectRequiredKeys(const std::string& validJSON, const std::vector<std::string>& keys) {
  ASSERT_NO_THROW(decodeJSON<T>(validJSON));
  for (const auto& key : keys) {
    SCOPED_TRACE(key);
    auto without = nlohmann::json::parse(validJSON);
    without.erase(key);
    EXPECT_THROW(decodeJSON<T>(without.dump()), DecodingError);
    auto nulled = nlohmann::json::parse(validJSON);
    nulled[key] = nullptr;
    EXPECT_THROW(decodeJSON<T>(nulled.dump()), DecodingError);
  }
}

}  // namespace orvale::api::tests
