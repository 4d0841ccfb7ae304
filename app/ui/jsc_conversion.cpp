/*
 * Converts a JavaScriptCore value for the bridge by wrapping it in JSCPageValue, which answers the
 * PageValue questions bridgeValueFromPage asks: kind, boolean, number, text, length, elements and
 * own members. Reading compiles two script functions once per conversion, in the value's own
 * context. One checks a string's length and well-formedness; the other lists an object's own keys
 * up to a limit. Each wrapper made for an element or member shares that Reading. JSCValue
 * references are held by unique_ptr with a deleter that calls g_object_unref, so each fetched
 * value is released when its wrapper goes.
 */
#include "ui/jsc_conversion.hpp"

#include <glib.h>

#include <algorithm>
#include <limits>
#include <stdexcept>

namespace orvale::app {

namespace {

// Lets unique_ptr drop a GObject reference instead of calling delete.
struct GObjectDeleter {
  void operator()(gpointer object) const { g_object_unref(object); }
};
using OwnedValue = std::unique_ptr<JSCValue, GObjectDeleter>;

// Functions of ours, made in the context the message's values live in. The engine gives no C
// call for these questions; answering them in script keeps each one a single call.
class Reading {
 public:
  // Both functions are compiled here, so a failure throws before any value is read.
  explicit Reading(JSCContext* context)
      : context_(context),
        // 0: well-formed, 1: an unpaired surrogate, 2: longer than `max` (UTF-8 has at least
        // as many bytes as UTF-16 has code units).
        textStatus_(evaluate("(function (s, max) { return s.length > max ? 2 : s.isWellFormed() ? 0 : 1; })")),
        ownNames_(evaluate("(function (o, max) { var names = Object.keys(o); "
                           "return names.length > max ? null : names; })")) {}

  // A 10-unit string with maxBytes 8 fails the script's check at once. A 5-character string of
  // three-byte characters passes it (5 ≤ 8) but is 15 bytes, and the byte check below returns
  // tooLong.
  PageText text(JSCValue* string, std::size_t maxBytes) const {
    OwnedValue status(call(textStatus_.get(), string, maxBytes));
    switch (jsc_value_to_int32(status.get())) {
      case 0: break;
      case 1: return {PageText::Status::unpairedSurrogate};
      default: return {PageText::Status::tooLong};
    }
    // Bytes with their length: a NUL inside stays visible.
    GBytes* bytes = jsc_value_to_string_as_bytes(string);
    gsize size = 0;
    // data can be null for an empty string; the size is 0 then and the text stays empty.
    const auto* data = static_cast<const char*>(g_bytes_get_data(bytes, &size));
    PageText out;
    if (size > maxBytes)
      out.status = PageText::Status::tooLong;
    else
      out.utf8.assign(data ? data : "", size);
    // Released on both paths, after the text has been taken out.
    g_bytes_unref(bytes);
    return out;
  }

  // Gives nullopt when the object has more than maxMembers own keys, because the script returns
  // null. Each name is read like any string, under the same byte limit.
  std::optional<std::vector<PageText>> ownNames(JSCValue* object, std::size_t maxMembers, std::size_t maxBytes) const {
    OwnedValue names(call(ownNames_.get(), object, maxMembers));
    if (jsc_value_is_null(names.get())) return std::nullopt;
    if (!jsc_value_is_array(names.get())) throw std::runtime_error("the names of an object could not be read");
    OwnedValue length(jsc_value_object_get_property(names.get(), "length"));
    // Object.keys gave at most maxMembers names here, so count stays within that bound.
    auto count = static_cast<guint>(jsc_value_to_double(length.get()));
    std::vector<PageText> out;
    out.reserve(count);
    for (guint i = 0; i < count; ++i) {
      OwnedValue name(jsc_value_object_get_property_at_index(names.get(), i));
      out.push_back(text(name.get(), maxBytes));
    }
    return out;
  }

 private:
  // Evaluates the source in the value's context; no value, or any value that is not a function,
  // throws.
  OwnedValue evaluate(const char* source) const {
    OwnedValue function(jsc_context_evaluate(context_, source, -1));
    if (!function || !jsc_value_is_function(function.get()))
      throw std::runtime_error("the message reader could not be made");
    return function;
  }

  // Calls function(argument, max) with max as a double. A script exception is cleared from the
  // context, so later calls start clean; any result is dropped and a C++ exception thrown instead.
  // The caller owns the returned reference.
  JSCValue* call(JSCValue* function, JSCValue* argument, std::size_t max) const {
    JSCValue* result = jsc_value_function_call(function, JSC_TYPE_VALUE, argument, G_TYPE_DOUBLE,
                                               static_cast<double>(max), G_TYPE_NONE);
    if (jsc_context_get_exception(context_)) {
      jsc_context_clear_exception(context_);
      if (result) g_object_unref(result);
      throw std::runtime_error("the message could not be read");
    }
    return result;
  }

  JSCContext* context_;
  OwnedValue textStatus_, ownNames_;
};

// Owns one reference to its value and classifies it once, at construction.
class JSCPageValue final : public PageValue {
 public:
  JSCPageValue(JSCValue* value, std::shared_ptr<const Reading> reading)
      : value_(value), reading_(std::move(reading)), kind_(kindOf(value)) {}

  Kind kind() const override { return kind_; }
  bool boolean() const override { return jsc_value_to_boolean(value_.get()); }
  double number() const override {
    // A Date answers its milliseconds since the epoch from getTime(); other kinds go through the
    // engine's numeric conversion.
    if (kind_ != Kind::date) return jsc_value_to_double(value_.get());
    OwnedValue time(jsc_value_object_invoke_method(value_.get(), "getTime", G_TYPE_NONE));
    return jsc_value_to_double(time.get());
  }
  PageText text(std::size_t maxBytes) const override { return reading_->text(value_.get(), maxBytes); }
  std::uint32_t length() const override {
    // Typed arrays report their element count directly, capped at the uint32 maximum.
    if (jsc_value_is_typed_array(value_.get()))
      return static_cast<std::uint32_t>(
          std::min<gsize>(jsc_value_typed_array_get_length(value_.get()), std::numeric_limits<std::uint32_t>::max()));
    OwnedValue length(jsc_value_object_get_property(value_.get(), "length"));
    double count = jsc_value_to_double(length.get());
    // Zero, negative and NaN lengths give 0, as does a missing length, which reads as NaN. The
    // negated test catches NaN, which fails every comparison.
    if (!(count > 0)) return 0;
    return count >= std::numeric_limits<std::uint32_t>::max() ? std::numeric_limits<std::uint32_t>::max()
                                                              : static_cast<std::uint32_t>(count);
  }
  std::unique_ptr<PageValue> element(std::uint32_t index) const override {
    // Each call fetches a new reference; a null result gives no wrapper.
    return wrap(jsc_value_object_get_property_at_index(value_.get(), index));
  }
  std::optional<std::vector<PageText>> memberNames(std::size_t maxMembers, std::size_t maxBytes) const override {
    return reading_->ownNames(value_.get(), maxMembers, maxBytes);
  }
  std::unique_ptr<PageValue> member(const std::string& name) const override {
    return wrap(jsc_value_object_get_property(value_.get(), name.c_str()));
  }
  // The engine hands out one wrapper per script value for as long as the wrapper lives.
  const void* identity() const override {
    // Only arrays and objects answer with the engine's pointer; other kinds, dates included,
    // answer null.
    return kind_ == Kind::array || kind_ == Kind::object ? value_.get() : nullptr;
  }

 private:
  // Order matters: arrays and typed arrays are caught before the object test, and functions and
  // non-objects fall to unsupported. Only what remains is tested for being a Date.
  static Kind kindOf(JSCValue* value) {
    if (jsc_value_is_undefined(value)) return Kind::undefined;
    if (jsc_value_is_null(value)) return Kind::null;
    if (jsc_value_is_boolean(value)) return Kind::boolean;
    if (jsc_value_is_number(value)) return Kind::number;
    if (jsc_value_is_string(value)) return Kind::string;
    if (jsc_value_is_array(value) || jsc_value_is_typed_array(value)) return Kind::array;
    if (jsc_value_is_function(value) || !jsc_value_is_object(value)) return Kind::unsupported;
    return jsc_value_object_is_instance_of(value, "Date") ? Kind::date : Kind::object;
  }

  std::unique_ptr<PageValue> wrap(JSCValue* value) const {
    if (!value) return nullptr;
    return std::make_unique<JSCPageValue>(value, reading_);
  }

  OwnedValue value_;
  std::shared_ptr<const Reading> reading_;
  Kind kind_;
};

}  // namespace

PageValueConversion bridgeValueFromJSC(JSCValue* value, const PageValueLimits& limits) {
  // One Reading per message, its functions compiled in the context the value belongs to.
  auto reading = std::make_shared<const Reading>(jsc_value_get_context(value));
  // g_object_ref gives the wrapper its own reference, so the caller still releases its own.
  return bridgeValueFromPage(JSCPageValue(JSC_VALUE(g_object_ref(value)), std::move(reading)), limits);
}

}  // namespace orvale::app
