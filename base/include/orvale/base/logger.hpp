#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace orvale::base {

enum class LogLevel { debug, info, notice, warning, error };

// Where log lines go: the application's system log, or a recording for tests. Implementations
// accept calls from any thread.
class LogSink {
 public:
  virtual ~LogSink() = default;
  virtual void write(LogLevel level, std::string_view category, std::string_view message) = 0;
};

// Drops every line.
class NullLogSink final : public LogSink {
 public:
  void write(LogLevel, std::string_view, std::string_view) override {}
};

// Keeps every line, for tests.
class RecordingLogSink final : public LogSink {
 public:
  struct Line {
    LogLevel level{};
    std::string category{};
    std::string message{};
    bool operator==(const Line&) const = default;
  };

  void write(LogLevel level, std::string_view category, std::string_view message) override;
  std::vector<Line> lines() const;
  std::vector<Line> linesIn(std::string_view category) const;

 private:
  mutable std::mutex mutex_;
  std::vector<Line> lines_;
};

// A log for one category ("webshell", "cli", "photowrite", "rotation", ...) into a sink.
class Logger {
 public:
  // A null sink drops every line.
  Logger(std::string category, std::shared_ptr<LogSink> sink);

  void debug(std::string_view message) const { sink_->write(LogLevel::debug, category_, message); }
  void info(std::string_view message) const { sink_->write(LogLevel::info, category_, message); }
  void notice(std::string_view message) const { sink_->write(LogLevel::notice, category_, message); }
  void warning(std::string_view message) const { sink_->write(LogLevel::warning, category_, message); }
  void error(std::string_view message) const { sink_->write(LogLevel::error, category_, message); }

  const std::string& category() const { return category_; }

 private:
  std::string category_;
  std::shared_ptr<LogSink> sink_;
};

}  // namespace orvale::base
