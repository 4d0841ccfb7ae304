#include "platform/logger.hpp"

#include <glib.h>

#include "platform/application_id.hpp"

namespace orvale::app {

namespace {

// GLib's own error and critical levels mean programming faults (and error aborts), so an
// operational error is logged as a warning.
GLogLevelFlags glibLevel(LogLevel level) {
  switch (level) {
    case LogLevel::debug:
      return G_LOG_LEVEL_DEBUG;
    case LogLevel::info:
      return G_LOG_LEVEL_INFO;
    case LogLevel::notice:
      return G_LOG_LEVEL_MESSAGE;
    case LogLevel::error:
      return G_LOG_LEVEL_WARNING;
  }
  return G_LOG_LEVEL_MESSAGE;
}

// The journal's syslog priority for each GLib level, as g_log_structured would set it.
const char* priority(GLogLevelFlags level) {
  switch (level) {
    case G_LOG_LEVEL_DEBUG:
      return "7";
    case G_LOG_LEVEL_INFO:
      return "6";
    case G_LOG_LEVEL_MESSAGE:
      return "5";
    default:
      return "4";
  }
}

}  // namespace

void GLibLogSink::write(LogLevel level, std::string_view category, std::string_view message) {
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

void RecordingLogSink::write(LogLevel level, std::string_view category, std::string_view message) {
  std::lock_guard lock(mutex_);
  lines_.push_back({level, std::string(category), std::string(message)});
}

std::vector<RecordingLogSink::Line> RecordingLogSink::lines() const {
  std::lock_guard lock(mutex_);
  return lines_;
}

Logger::Logger(std::string category, std::shared_ptr<LogSink> sink)
    : category_(std::move(category)), sink_(std::move(sink)) {}

}  // namespace orvale::app
