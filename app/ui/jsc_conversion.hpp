#pragma once

#include <jsc/jsc.h>

#include <optional>

#include "orvale/shellcore/bridge_value.hpp"

namespace orvale::app {

// A message body as the page posted it, converted value by value (never through JSON text,
// which would turn dates into strings and NaN into null). None for values no message can hold
// (functions, symbols) and for bodies nested deeper than any message is, such as cycles.
std::optional<shell::BridgeValue> bridgeValueFromJSC(JSCValue* value);

}  // namespace orvale::app
