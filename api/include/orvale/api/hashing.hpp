/*
 * Folds each field's std::hash into one running seed, so a model's hash chains add() calls in its
 * field order and then reads value(). Optionals mix a presence flag first, and vectors and maps
 * mix their size first.
 */
#pragma once

// Hashing of value models over all their fields, in agreement with their operator==: what
// compares equal hashes alike (0.0 and -0.0 included).

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace orvale::api {

class HashMixer {
 public:
  template <class T>
  HashMixer& add(const T& value) {
    mix(std::hash<T>{}(value));
    return *this;
  }
  HashMixer& add(double value) {
    // -0.0 is mapped to 0.0 because the two compare equal but need not hash alike.
    mix(std::hash<double>{}(value == 0 ? 0.0 : value));
    return *this;
  }
  template <class T>
  HashMixer& add(const std::optional<T>& value) {
    if (value) {
      mix(1);
      add(*value);
    } else {
      mix(0);
    }
    return *this;
  }
  template <class T>
  HashMixer& add(const std::vector<T>& values) {
    // Mixing the size first keeps {{x},{}} apart from {{},{x}}.
    mix(values.size());
    for (const auto& value : values) add(value);
    return *this;
  }
  template <class K, class V>
  HashMixer& add(const std::map<K, V>& entries) {
    mix(entries.size());
    for (const auto& [key, value] : entries) add(key).add(value);
    return *this;
  }

  std::size_t value() const { return seed_; }

 private:
  // Each step depends on the seed so far, so the order of add() calls changes the result.
  void mix(std::size_t h) { seed_ ^= h + 0x9e3779b97f4a7c15ULL + (seed_ << 6) + (seed_ >> 2); }
  std::size_t seed_ = 0;
};

}  // namespace orvale::api
