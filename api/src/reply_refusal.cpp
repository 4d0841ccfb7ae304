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

}  // namespace

std::function<void(std::string_view line)> setRefusalLog(std::function<void(std::string_view line)> log) {
  std::lock_guard lock(refusalLogMutex);
  return std::exchange(refusalLog(), std::move(log));
}

void detail::noteRefusal(std::string_view reason) noexcept {
  try {
    std::function<void(std::string_view)> log;
    {
      std::lock_guard lock(refusalLogMutex);
      log = refusalLog();
    }
    if (log) log("Refused a reply: " + std::string(reason));
  } catch (...) {
  }
}

void detail::refuseReply(std::string_view reason) {
  noteRefusal(reason);
  throw OrvaleAPIError::sizeRefusal(std::string(reason));
}

}  // namespace orvale::api
