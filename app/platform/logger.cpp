#include "platform/logger.hpp"

#include <glib.h>

#include "platform/application_id.hpp"

namespace orvale::app {

namespace {

// GLib's own error and critical levels mean programming faults (and error aborts), so an
// operational error is logged as a warning.
GLogLevelFlags glibLevel(base::LogLevel level) {
  switch (level) {
    case base::LogLevel::debug: return G_LOG_LEVEL_DEBUG;
    case base::LogLevel::info: return G_LOG_LEVEL_INFO;
    case base::LogLevel::notice: return G_LOG_LEVEL_MESSAGE;
    case base::LogLevel::warning:
    case base::LogLevel::error: return G_LOG_LEVEL_WARNING;
  }
  return G_LOG_LEVEL_MESSAGE;
}

// The journal's syslog priority for each GLib level, as g_log_structured would set it.
const char* priority(GLogLevelFlags level) {
  switch (level) {
    case G_LOG_LEVEL_DEBUG: return "7";
    case G_LOG_LEVEL_INFO: return "6";
    case G_LOG_LEVEL_MESSAGE: return "5";
    default: return "4";
  }
}

}  // namespace

void GLibLogSink::write(base::LogLevel level, std::string_view category, std::string_view message) {
  const GLogLevelFlags glib = glibLevel(level);
  const GLogField fields[] = {
      {"GLIB_DOMAIN", kApplicationId, -1},
      {"PRIORITY", priority(glib), -1},
      {"CATEGORY", category.data(), static_cast<gssize>(category.size())},
      {"MESSAGE", message.data(), static_cast<gssize>(message.size())},
  };
  g_log_structured_array(glib, fields, G_N_ELEMENTS(fields));
}

std::shared_ptr<GLibLogSink> GLibLogSink::shared() {
  static const auto sink = std::make_shared<GLibLogSink>();
  return sink;
}

}  // namespace orvale::app
