#include "ui/jsc_conversion.hpp"

#include <glib.h>

#include <memory>

namespace orvale::app {

namespace {

constexpr int kMaxDepth = 32;

struct GObjectDeleter {
  void operator()(gpointer object) const { g_object_unref(object); }
};
using OwnedValue = std::unique_ptr<JSCValue, GObjectDeleter>;

std::string takeString(char* text) {
  std::string out = text ? text : "";
  g_free(text);
  return out;
}

std::optional<shell::BridgeValue> convert(JSCValue* value, int depth) {
  if (depth > kMaxDepth) return std::nullopt;
  if (jsc_value_is_null(value) || jsc_value_is_undefined(value)) return shell::BridgeValue(nullptr);
  if (jsc_value_is_boolean(value)) return shell::BridgeValue(static_cast<bool>(jsc_value_to_boolean(value)));
  if (jsc_value_is_number(value)) return shell::BridgeValue(jsc_value_to_double(value));
  if (jsc_value_is_string(value)) return shell::BridgeValue(takeString(jsc_value_to_string(value)));
  if (jsc_value_is_function(value)) return std::nullopt;
  if (jsc_value_is_array(value)) {
    OwnedValue length(jsc_value_object_get_property(value, "length"));
    auto count = static_cast<guint>(jsc_value_to_int32(length.get()));
    shell::BridgeValue::Array array;
    array.reserve(count);
    for (guint i = 0; i < count; ++i) {
      OwnedValue element(jsc_value_object_get_property_at_index(value, i));
      auto converted = convert(element.get(), depth + 1);
      if (!converted) return std::nullopt;
      array.push_back(std::move(*converted));
    }
    return shell::BridgeValue(std::move(array));
  }
  if (jsc_value_is_object(value)) {
    if (jsc_value_object_is_instance_of(value, "Date")) {
      OwnedValue time(jsc_value_object_invoke_method(value, "getTime", G_TYPE_NONE));
      return shell::BridgeValue(shell::BridgeDate{jsc_value_to_double(time.get())});
    }
    shell::BridgeValue::Dictionary dictionary;
    gchar** names = jsc_value_object_enumerate_properties(value);
    for (gchar** name = names; name && *name; ++name) {
      OwnedValue member(jsc_value_object_get_property(value, *name));
      if (jsc_value_is_undefined(member.get())) continue;  // as if the member were not there
      auto converted = convert(member.get(), depth + 1);
      if (!converted) {
        g_strfreev(names);
        return std::nullopt;
      }
      dictionary.emplace(*name, std::move(*converted));
    }
    g_strfreev(names);
    return shell::BridgeValue(std::move(dictionary));
  }
  return std::nullopt;
}

}  // namespace

std::optional<shell::BridgeValue> bridgeValueFromJSC(JSCValue* value) { return convert(value, 0); }

}  // namespace orvale::app
