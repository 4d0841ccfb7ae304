#pragma once

// Runs code that may refuse a reply past one of the library's limits, and tells whether it was
// refused as a size refusal (case decoding) with a line in the refusal log.

#include <gtest/gtest.h>

#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "orvale/api/errors.hpp"
#include "orvale/api/refusal_log.hpp"

namespace orvale::api::tests {

class RefusalRecorder {
 public:
  RefusalRecorder()
      : previous_(setRefusalLog([this](std::string_view line) {
          std::lock_guard lock(mutex_);
          lines_.emplace_back(line);
        })) {}
  ~RefusalRecorder() { setRefusalLog(std::move(previous_)); }
  RefusalRecorder(const RefusalRecorder&) = delete;
  RefusalRecorder& operator=(const RefusalRecorder&) = delete;

  enum class Outcome { accepted, refused, refusedWithoutLogLine, refusedAsUnreadable, otherFailure };

  Outcome run(const std::function<void()>& action) {
    const std::size_t before = lineCount();
    try {
      action();
    } catch (const OrvaleAPIError& e) {
      if (e.kind() != OrvaleAPIError::Case::decoding) return Outcome::otherFailure;
      if (!e.isSizeRefusal()) return Outcome::refusedAsUnreadable;
      return lineCount() == before + 1 ? Outcome::refused : Outcome::refusedWithoutLogLine;
    }
    return Outcome::accepted;
  }

  // The lines noted since this recorder was made.
  std::size_t lineCount() {
    std::lock_guard lock(mutex_);
    return lines_.size();
  }
  std::vector<std::string> lines() {
    std::lock_guard lock(mutex_);
    return lines_;
  }

 private:
  std::mutex mutex_;
  std::vector<std::string> lines_;
  std::function<void(std::string_view)> previous_;
};

}  // namespace orvale::api::tests
