#pragma once

// Hashing a model over several fields, for the std::hash specialisations of value types.

#include <cstddef>
#include <functional>
#include <map>
#include <optional>
#include <vector>

namespace orvale::api::detail {

class HashMix {
 public:
  template <class T>
  HashMix& add(const T& value) {
    mix(std::hash<T>{}(value));
    return *this;
  }
  // None hashes apart from every present value's usual neighbours.
  template <class T>
  HashMix& add(const std::optional<T>& value) {
    mix(value.has_value());
    if (value) add(*value);
    return *this;
  }
  // Lists hash their length and every element, so ["ab"] and ["a", "b"] differ.
  template <class T>
  HashMix& add(const std::vector<T>& values) {
    mix(values.size());
    for (const auto& value : values) add(value);
    return *this;
  }
  template <class K, class V>
  HashMix& add(const std::map<K, V>& values) {
    mix(values.size());
    for (const auto& [key, value] : values) add(key).add(value);
    return *this;
  }
  std::size_t value() const { return seed_; }

 private:
  void mix(std::size_t h) { seed_ ^= h + 0x9e3779b97f4a7c15ULL + (seed_ << 6) + (seed_ >> 2); }
  std::size_t seed_ = 0;
};

}  // namespace orvale::api::detail
