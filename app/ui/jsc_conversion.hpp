#pragma once

#include <jsc/jsc.h>

#include "shell/page_value.hpp"

namespace orvale::app {

// A message body as the web view delivers it, read value by value (never through JSON text,
// which would turn dates into strings and NaN into null) within the limits of a message.
// The value lives in this process's own script context, where no code of the page runs; only
// its own members are read, so a name such as "__proto__" cannot bring in inherited ones.
PageValueConversion bridgeValueFromJSC(JSCValue* value, const PageValueLimits& limits = {});

}  // namespace orvale::app
