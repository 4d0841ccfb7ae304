#include "reply_refusal.hpp"

#include <cstdio>
#include <mutex>
#include <string>
#include <utility>

#include "orvale/api/errors.hpp"
#include "orvale/api/refusal_log.hpp"

namespace orvale::api {

namespace {

std::mutex refusalLogMutex;

std::function<void(std::string_view)>& refusalLog() {
  static std::function<void(std::string_view)> log = [](std::string_view line) {
    std::fprintf(stderr, "orvale-api: %.*s\n", static_cast<int>(line.size()), line.data());
  };
  return log;
}

// A copy, so the log runs without the lock held.
std::function<void(std::string_view)> currentRefusalLog() {
  std::lock_guard lock(refusalLogMutex);
  return refusalLog();
}

}  // namespace

std::function<void(std::string_view line)> setRefusalLog(std::function<void(std::string_view line)> log) {
  std::lock_guard lock(refusalLogMutex);
  return std::exchange(refusalLog(), std::move(log));
}

namespace {

// A log that fails is ignored: what it records must still reach the caller.
void note(std::string_view what, std::string_view reason) noexcept {
  try {
    const auto log = currentRefusalLog();
    if (log) log(std::string(what) + std::string(reason));
  } catch (...) {
  }
}

}  // namespace

void detail::noteRefusal(std::string_view reason) noexcept { note("Refused a reply: ", reason); }

void detail::refuseReply(std::string_view reason) {
  noteRefusal(reason);
  throw OrvaleAPIError::sizeRefusal(std::string(reason));
}

void detail::noteLeftOut(std::string_view reason) noexcept { note("Left out part of a reply: ", reason); }

}  // namespace orvale::api
