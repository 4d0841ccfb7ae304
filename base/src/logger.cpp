/*
 * Holds the recording sink, which stores lines under a mutex, and the Logger constructor.
 */
#include "orvale/base/logger.hpp"

namespace orvale::base {

void RecordingLogSink::write(LogLevel level, std::string_view category, std::string_view message) {
  std::lock_guard lock(mutex_);
  lines_.push_back(Line{level, std::string(category), std::string(message)});
}

std::vector<RecordingLogSink::Line> RecordingLogSink::lines() const {
  std::lock_guard lock(mutex_);
  // Returns a copy, so callers read it without holding the lock while writers keep adding.
  return lines_;
}

std::vector<RecordingLogSink::Line> RecordingLogSink::linesIn(std::string_view category) const {
  std::lock_guard lock(mutex_);
  std::vector<Line> result;
  for (const auto& line : lines_) {
    // Only lines whose category matches exactly are kept.
    if (line.category == category) result.push_back(line);
  }
  return result;
}

// A null sink becomes a NullLogSink, so sink_ is never null.
Logger::Logger(std::string category, std::shared_ptr<LogSink> sink)
    : category_(std::move(category)), sink_(sink ? std::move(sink) : std::make_shared<NullLogSink>()) {}

}  // namespace orvale::base
