/*
 * Keeps every logged line in memory, in arrival order, behind one mutex, so lines() and linesIn()
 * can hand out copies while other threads keep logging.
 */
#include "orvale/photos/log_sink.hpp"

namespace orvale::photos {

void RecordingLogSink::log(LogLevel level, std::string_view category, std::string_view message) {
  std::lock_guard lock(mutex_);
  lines_.push_back(Line{level, std::string(category), std::string(message)});
}

std::vector<RecordingLogSink::Line> RecordingLogSink::lines() const {
  std::lock_guard lock(mutex_);
  // The copy is taken under the lock, so the caller can read it while later log calls go on.
  return lines_;
}

std::vector<RecordingLogSink::Line> RecordingLogSink::linesIn(std::string_view category) const {
  std::lock_guard lock(mutex_);
  std::vector<Line> result;
  for (const auto& line : lines_) {
    if (line.category == category) result.push_back(line);
  }
  return result;
}

}  // namespace orvale::photos
