#pragma once

#include <string>

#include "platform/settings_store.hpp"

namespace orvale::app {

// The per-installation identifier, the owner of the service's local imports.
struct Installation {
  Installation() = delete;

  // The identifier kept under "OrvaleInstallationID" in the standard settings; made (an
  // upper-case UUID) and stored when absent or empty. Touches the disk.
  static std::string identifier();
  static std::string identifier(SettingsStore& settings);
};

}  // namespace orvale::app
