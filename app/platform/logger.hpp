#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace orvale::app {

enum class LogLevel { debug, info, notice, error };

// Where log lines go. Implementations are thread-safe.
class LogSink {
 public:
  virtual ~LogSink() = default;
  virtual void write(LogLevel level, std::string_view category, std::string_view message) = 0;
};

// GLib structured logging (the journal on a desktop session, stderr otherwise) in the
// application's log domain, with the category in a CATEGORY field. Debug and info lines show
// only with G_MESSAGES_DEBUG set, as usual for GLib programs.
class GLibLogSink final : public LogSink {
 public:
  void write(LogLevel level, std::string_view category, std::string_view message) override;
  static std::shared_ptr<GLibLogSink> shared();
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

  void write(LogLevel level, std::string_view category, std::string_view message) override;
  std::vector<Line> lines() const;

 private:
  mutable std::mutex mutex_;
  std::vector<Line> lines_;
};

// A log for one category ("webshell", "cli", "photowrite", "rotation").
class Logger {
 public:
  explicit Logger(std::string category, std::shared_ptr<LogSink> sink = GLibLogSink::shared());

  void debug(std::string_view message) const { sink_->write(LogLevel::debug, category_, message); }
  void info(std::string_view message) const { sink_->write(LogLevel::info, category_, message); }
  void notice(std::string_view message) const { sink_->write(LogLevel::notice, category_, message); }
  void error(std::string_view message) const { sink_->write(LogLevel::error, category_, message); }

  const std::string& category() const { return category_; }

 private:
  std::string category_;
  std::shared_ptr<LogSink> sink_;
};

}  // namespace orvale::app
