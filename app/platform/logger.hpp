#pragma once

#include <memory>
#include <string_view>

#include "orvale/base/logger.hpp"

namespace orvale::app {

// GLib structured logging (the journal on a desktop session, stderr otherwise) in the
// application's log domain, with the category in a CATEGORY field. Debug and info lines show
// only with G_MESSAGES_DEBUG set, as usual for GLib programs. The application hands it to every
// module that logs.
class GLibLogSink final : public base::LogSink {
 public:
  void write(base::LogLevel level, std::string_view category, std::string_view message) override;
  static std::shared_ptr<GLibLogSink> shared();
};

}  // namespace orvale::app
