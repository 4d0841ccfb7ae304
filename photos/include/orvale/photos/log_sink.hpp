#pragma once

#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace orvale::photos {

enum class LogLevel { debug, info, notice, warning, error };

// Where the library's log lines go; the application routes them into the system log with the
// category as a field. Implementations must accept calls from any thread.
class LogSink {
 public:
  virtual ~LogSink() = default;
  virtual void log(LogLevel level, std::string_view category, std::string_view message) = 0;
};

// Drops every line; the default when no sink is given.
class NullLogSink final : public LogSink {
 public:
  void log(LogLevel, std::string_view, std::string_view) override {}
};

// Keeps every line, for tests.
class RecordingLogSink final : public LogSink {
 public:
  struct Line {
    LogLevel level;
    std::string category;
    std::string message;
    bool operator==(const Line&) const = default;
  };

  void log(LogLevel level, std::string_view category, std::string_view message) override;
  std::vector<Line> lines() const;
  std::vector<Line> linesIn(std::string_view category) const;

 private:
  mutable std::mutex mutex_;
  std::vector<Line> lines_;
};

}  // namespace orvale::photos
