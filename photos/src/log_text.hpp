#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "orvale/base/logger.hpp"

namespace orvale::photos::detail {

// The text with every byte that could end or forge a line, or steer a terminal, spelled out:
// control characters (C0, DEL and C1) and bytes that are not well-formed UTF-8 as "\xNN" (LF,
// CR and tab as "\n", "\r", "\t"), and the backslash itself doubled, so the spelling cannot be
// mistaken for a name that holds it.
std::string escapeForLog(std::string_view text);

// Writes every line through escapeForLog: file names reach the library's log lines, and a name
// holding a line feed must not forge a second line.
class EscapingLogSink final : public base::LogSink {
 public:
  explicit EscapingLogSink(std::shared_ptr<base::LogSink> next) : next_(std::move(next)) {}
  void write(base::LogLevel level, std::string_view category, std::string_view message) override {
    next_->write(level, category, escapeForLog(message));
  }

 private:
  std::shared_ptr<base::LogSink> next_;
};

}  // namespace orvale::photos::detail
