#pragma once

// A table row for replies that must fail to decode as a whole.

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "orvale/api/json_coding.hpp"

namespace orvale::api::catalogue_test {

struct Refusal {
  std::string why;
  std::function<void(const std::string&)> decode;
  std::string json;
};

template <class T>
std::function<void(const std::string&)> as() {
  return [](const std::string& json) { decodeJSON<T>(json); };
}

inline void expectAllRefused(const std::vector<Refusal>& table) {
  for (const auto& row : table) {
    SCOPED_TRACE(row.why);
    EXPECT_THROW(row.decode(row.json), DecodingError) << row.json;
  }
}

}  // namespace orvale::api::catalogue_test
