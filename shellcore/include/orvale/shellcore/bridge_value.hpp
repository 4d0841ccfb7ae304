#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

namespace orvale::shellcore {

// A JavaScript Date as the page posted it: milliseconds since 1 January 1970.
struct BridgeDate {
  double epochMs = 0;
  bool operator==(const BridgeDate&) const = default;
};

// One value of a message body as the web view delivers it. The web view converts the page's
// JavaScript values into this tree directly, so a date stays a date and NaN stays a number
// (a detour through JSON text would turn them into a string and null).
class BridgeValue {
 public:
  using Array = std::vector<BridgeValue>;
  using Dictionary = std::map<std::string, BridgeValue, std::less<>>;
  using Storage = std::variant<std::nullptr_t, bool, double, std::string, BridgeDate, Array, Dictionary>;

  BridgeValue() : storage_(nullptr) {}
  BridgeValue(std::nullptr_t) : storage_(nullptr) {}
  BridgeValue(bool value) : storage_(value) {}
  BridgeValue(double value) : storage_(value) {}
  // Every JavaScript number is a double; integers are accepted for convenience.
  template <class Integer>
  requires(std::is_integral_v<Integer> && !std::is_same_v<Integer, bool>) BridgeValue(Integer value)
      : storage_(static_cast<double>(value)) {}
  BridgeValue(const char* value) : storage_(std::string(value)) {}
  BridgeValue(std::string_view value) : storage_(std::string(value)) {}
  BridgeValue(std::string value) : storage_(std::move(value)) {}
  BridgeValue(BridgeDate value) : storage_(value) {}
  BridgeValue(Array value) : storage_(std::move(value)) {}
  BridgeValue(Dictionary value) : storage_(std::move(value)) {}

  bool isNull() const { return std::holds_alternative<std::nullptr_t>(storage_); }

  // The value when it holds a T, else null; never converts between kinds.
  template <class T>
  const T* getIf() const {
    return std::get_if<T>(&storage_);
  }

  const Storage& storage() const { return storage_; }

  bool operator==(const BridgeValue&) const = default;

 private:
  Storage storage_;
};

}  // namespace orvale::shellcore
