#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "platform/bundle_configuration.hpp"
#include "platform/logger.hpp"
#include "platform/settings_store.hpp"

namespace orvale::app {

// Keeps the command-line tool's wrappers pointing at this installation: at each start, off the
// main thread, and logged in the "cli" category.
struct CommandLineToolSetup {
  CommandLineToolSetup() = delete;

  // Set once the first installation has succeeded; later starts only refresh wrappers.
  static constexpr const char* kInstalledKey = "OrvaleCommandLineToolInstalled";

  // What the setup reads and writes; the defaults are this process's.
  struct Dependencies {
    std::filesystem::path resources = resourcesDirectory();
    // HOME, SHELL and the markers of a sandboxed or mounted application.
    BundleConfiguration::Environment environment = app::processEnvironment;
    SettingsStore settings = SettingsStore::standard();
    base::Logger logger{"cli", GLibLogSink::shared()};
  };

  // Returns at once; one background thread installs the program when there is one to install.
  static void runInBackground();
  static void runInBackground(Dependencies dependencies);

  // The program under the resources when it is executable and lives somewhere lasting.
  static std::optional<std::filesystem::path> programToInstall(const std::filesystem::path& resources,
                                                               const BundleConfiguration::Environment& environment);

  // Whether the program runs from a place that goes away (a mounted image, a sandbox), where
  // wrappers would soon point at nothing.
  static bool runsFromPassingPlace(const std::filesystem::path& program,
                                   const BundleConfiguration::Environment& environment);

  // The background thread's work: installs, records a first success and logs what happened.
  static void install(const std::filesystem::path& program, const Dependencies& dependencies);
};

}  // namespace orvale::app
