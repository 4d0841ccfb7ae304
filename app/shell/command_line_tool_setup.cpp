#include "shell/command_line_tool_setup.hpp"

#include <glib.h>
#include <sys/resource.h>
#include <unistd.h>

#include "orvale/shellcore/command_line_tool_installer.hpp"
#include "platform/background.hpp"

namespace orvale::app {

namespace {

namespace fs = std::filesystem;

std::string joined(const std::vector<std::string>& names) {
  std::string text;
  for (const auto& name : names) text += (text.empty() ? "" : ", ") + name;
  return text;
}

bool isSet(const BundleConfiguration::Environment& environment, const char* name) {
  auto value = environment ? environment(name) : std::nullopt;
  return value && !value->empty();
}

}  // namespace

bool CommandLineToolSetup::runsFromPassingPlace(const fs::path& program,
                                                const BundleConfiguration::Environment& environment) {
  const std::string path = program.string();
  // A mounted disk image, or the randomised read-only copy the system runs a quarantined app from.
  if (path.starts_with("/Volumes/") || path.find("/AppTranslocation/") != std::string::npos) return true;
  // An AppImage runs from a mount that lasts as long as the process.
  if (isSet(environment, "APPIMAGE") || path.find("/.mount_") != std::string::npos) return true;
  // Flatpak and Snap: the path means something only inside the sandbox.
  if (isSet(environment, "FLATPAK_ID") || path.starts_with("/app/")) return true;
  if (isSet(environment, "SNAP") || path.starts_with("/snap/")) return true;
  return false;
}

std::optional<fs::path> CommandLineToolSetup::programToInstall(const fs::path& resources,
                                                               const BundleConfiguration::Environment& environment) {
  if (resources.empty()) return std::nullopt;
  fs::path program = resources / "orvale-cli" / "orvale";
  std::error_code error;
  if (!fs::is_regular_file(program, error) || ::access(program.c_str(), X_OK) != 0) return std::nullopt;
  if (runsFromPassingPlace(program, environment)) return std::nullopt;
  return program;
}

void CommandLineToolSetup::runInBackground() { runInBackground(Dependencies{}); }

void CommandLineToolSetup::runInBackground(Dependencies dependencies) {
  // Even the look at the program is disk work, so it happens on the thread too; when there is
  // nothing to install the thread ends at once.
  // A worker of runOffMainThread, so quitting waits for it rather than tearing the process
  // down under a half-written wrapper.
  runOffMainThread([dependencies = std::move(dependencies)]() -> std::function<void()> {
    auto program = programToInstall(dependencies.resources, dependencies.environment);
    if (!program) return [] {};
    // Utility work: yield to everything the user is waiting for.
    ::setpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()), 10);
    install(*program, dependencies);
    return [] {};
  });
}

void CommandLineToolSetup::install(const fs::path& program, const Dependencies& dependencies) {
  const auto& environment = dependencies.environment;
  std::string home = environment ? environment("HOME").value_or("") : "";
  if (home.empty()) home = g_get_home_dir();
  const std::string shell = environment ? environment("SHELL").value_or("") : "";
  const shellcore::CommandLineToolInstaller installer(home, shell);
  const base::Logger& log = dependencies.logger;
  SettingsStore settings = dependencies.settings;

  shellcore::CommandLineToolInstaller::Outcome outcome;
  try {
    const bool firstInstall = !settings.boolean(kInstalledKey).value_or(false);
    outcome = installer.install(program, firstInstall);
    settings.set(kInstalledKey, true);
  } catch (const std::exception& error) {
    // The flag stays unset, so the next start tries a first installation again.
    log.error(std::string("command-line tool: could not install (") + error.what() + ")");
    return;
  }
  if (!outcome.written.empty()) log.info("command-line tool: wrote " + joined(outcome.written) + " in ~/.local/bin");
  if (!outcome.foreign.empty())
    log.info("command-line tool: left another install of " + joined(outcome.foreign) + " alone");
  if (outcome.profile)
    log.info("command-line tool: added ~/.local/bin to PATH in " + outcome.profile->filename().string());
}

}  // namespace orvale::app
