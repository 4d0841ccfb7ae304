#include "orvale/api/json_value.hpp"

#include <charconv>
#include <cmath>

namespace orvale::api {

JSONValue::Kind JSONValue::kind() const {
  switch (value_.index()) {
    case 0: return Kind::string;
    case 1: return Kind::number;
    case 2: return Kind::boolean;
    case 3: return Kind::object;
    case 4: return Kind::array;
    default: return Kind::null;
  }
}

bool JSONValue::operator==(const JSONValue& other) const { return value_ == other.value_; }

std::string JSONValue::displayString() const {
  switch (kind()) {
    case Kind::string: return asString();
    case Kind::boolean: return asBool() ? "true" : "false";
    case Kind::number: {
      double d = asNumber();
      if (std::isfinite(d) && d == std::round(d) && std::fabs(d) < 1e15)
        return std::to_string(static_cast<long long>(d));  // -0.0 becomes 0
      char buffer[64];
      auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, d);
      return ec == std::errc() ? std::string(buffer, end) : std::string();
    }
    default: return {};
  }
}

}  // namespace orvale::api
