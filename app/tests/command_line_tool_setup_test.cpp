/*
 * Tests the setup that installs the orvale and vyk wrappers into ~/.local/bin and puts that folder
 * on PATH in the login shell's profile. The static checks decide whether the app runs from a place
 * that goes away and whether the bundled program is an executable worth installing.
 * ToolSetupHarness gives each test a HOME, a settings file, a program and a recording log inside a
 * temporary folder; the install tests then read the log lines, the settings flag and the files
 * written to tell a first start, a later start and a failure apart.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <map>
#include <thread>

#include "platform/background.hpp"
#include "shell/command_line_tool_setup.hpp"
#include "temp_folder.hpp"

namespace orvale::app {
namespace {

namespace fs = std::filesystem;
using testkit::TempFolder;
using Line = base::RecordingLogSink::Line;
using base::LogLevel;

// The map is moved into the lookup; a name it lacks reads as unset, which the cases below keep
// apart from a name set to "".
BundleConfiguration::Environment environmentOf(std::map<std::string, std::string> variables) {
  return [variables = std::move(variables)](const std::string& name) -> std::optional<std::string> {
    auto it = variables.find(name);
    if (it == variables.end()) return std::nullopt;
    return it->second;
  };
}

// The temporary stream closes at the end of its statement, before the mode is set explicitly, so
// the resulting permissions do not depend on the process umask.
void writeFile(const fs::path& path, const std::string& text, fs::perms mode = static_cast<fs::perms>(0644)) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
  fs::permissions(path, mode);
}

std::string readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(CommandLineToolSetup, StaysAwayFromPlacesThatGoAway) {
  struct Case {
    const char* path;
    std::map<std::string, std::string> environment;
    bool passing;
  };
  // Ordinary install paths, even with APPIMAGE and SNAP set but empty, do not count; mounted
  // volumes, translocated copies, AppImage mount folders, /app and /snap paths count, and so does
  // a non-empty APPIMAGE, FLATPAK_ID or SNAP wherever the program lies.
  const Case cases[] = {
      {"/usr/share/orvale/orvale-cli/orvale", {}, false},
      {"/opt/Orvale/share/orvale/orvale-cli/orvale", {{"APPIMAGE", ""}, {"SNAP", ""}}, false},
      {"/Volumes/Orvale/share/orvale/orvale-cli/orvale", {}, true},
      {"/private/var/folders/x/AppTranslocation/1234/d/orvale-cli/orvale", {}, true},
      {"/tmp/.mount_OrvalexYz12/usr/share/orvale/orvale-cli/orvale", {}, true},
      {"/opt/Orvale/share/orvale/orvale-cli/orvale", {{"APPIMAGE", "/home/a/Orvale.AppImage"}}, true},
      {"/app/share/orvale/orvale-cli/orvale", {}, true},
      {"/usr/share/orvale/orvale-cli/orvale", {{"FLATPAK_ID", "app.orvale.Orvale"}}, true},
      {"/snap/orvale/12/usr/share/orvale/orvale-cli/orvale", {}, true},
      {"/usr/share/orvale/orvale-cli/orvale", {{"SNAP", "/snap/orvale/12"}}, true},
  };
  for (const Case& c : cases)
    EXPECT_EQ(CommandLineToolSetup::runsFromPassingPlace(c.path, environmentOf(c.environment)), c.passing) << c.path;
}

TEST(CommandLineToolSetup, InstallsOnlyAnExecutableProgram) {
  TempFolder folder;
  const fs::path resources = folder.path() / "share" / "orvale";
  const fs::path program = resources / "orvale-cli" / "orvale";
  const auto noEnvironment = environmentOf({});

  // Both a missing program and an empty resources path yield nothing, rather than a path that
  // would fail later.
  EXPECT_EQ(CommandLineToolSetup::programToInstall(resources, noEnvironment), std::nullopt) << "missing";
  EXPECT_EQ(CommandLineToolSetup::programToInstall({}, noEnvironment), std::nullopt) << "no resources";
  writeFile(program, "#!/bin/sh\n", static_cast<fs::perms>(0644));
  EXPECT_EQ(CommandLineToolSetup::programToInstall(resources, noEnvironment), std::nullopt) << "not executable";
  fs::permissions(program, static_cast<fs::perms>(0755));
  EXPECT_EQ(CommandLineToolSetup::programToInstall(resources, noEnvironment), program);
  // An executable program is still refused when APPIMAGE is set.
  EXPECT_EQ(CommandLineToolSetup::programToInstall(resources, environmentOf({{"APPIMAGE", "/a/Orvale.AppImage"}})),
            std::nullopt);
}

// A temporary HOME and settings file, a program in a resources folder and a log that records.
struct ToolSetupHarness {
  // Members are initialised in declaration order, so the folder must come first: every path and
  // the settings file below are built from it.
  TempFolder folder;
  fs::path home = folder.path() / "home";
  fs::path resources = folder.path() / "share" / "orvale";
  fs::path program = resources / "orvale-cli" / "orvale";
  std::shared_ptr<base::RecordingLogSink> log = std::make_shared<base::RecordingLogSink>();
  SettingsStore settings{folder.path() / "config" / "settings.json"};

  ToolSetupHarness() {
    fs::create_directories(home);
    writeFile(program, "#!/bin/sh\necho ran\n", static_cast<fs::perms>(0755));
  }

  // HOME always points into the temporary folder; SHELL is set only when given, so nullopt tests
  // an unset SHELL rather than an empty one.
  CommandLineToolSetup::Dependencies dependencies(std::optional<std::string> shell) const {
    std::map<std::string, std::string> variables{{"HOME", home.string()}};
    if (shell) variables["SHELL"] = *shell;
    return {.resources = resources,
            .environment = environmentOf(variables),
            .settings = settings,
            .logger = base::Logger("cli", log)};
  }
  void install(std::optional<std::string> shell = "/bin/zsh") const {
    CommandLineToolSetup::install(program, dependencies(shell));
  }
  // nullopt means the installed key was never written, which is what a failed install leaves
  // behind.
  std::optional<bool> installed() const { return settings.boolean(CommandLineToolSetup::kInstalledKey); }
};

TEST(CommandLineToolSetup, FirstStartInstallsForTheLoginShellAndLogsIt) {
  struct Case {
    std::optional<std::string> shell;
    std::optional<std::string> profile;
  };
  // zsh and bash each get their own profile, fish gets no PATH line at all, and an unset SHELL is
  // treated like zsh.
  const Case cases[] = {{"/usr/bin/zsh", ".zprofile"},
                        {"/bin/bash", ".bash_profile"},
                        {"/usr/bin/fish", {}},
                        {std::nullopt, ".zprofile"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.shell.value_or("SHELL unset"));
    ToolSetupHarness s;
    s.install(c.shell);

    std::vector<Line> expected{{LogLevel::info, "cli", "command-line tool: wrote orvale, vyk in ~/.local/bin"}};
    if (c.profile) {
      expected.push_back({LogLevel::info, "cli", "command-line tool: added ~/.local/bin to PATH in " + *c.profile});
    }
    EXPECT_EQ(s.log->lines(), expected);
    EXPECT_EQ(s.installed(), true);
    // The mask drops the file-type bits, so only the permission bits are compared.
    EXPECT_EQ(fs::status(s.home / ".local/bin/vyk").permissions() & fs::perms::mask, static_cast<fs::perms>(0755));
    if (c.profile) {
      EXPECT_NE(readFile(s.home / *c.profile).find(".local/bin"), std::string::npos);
    }

    // The next start finds everything in place: nothing to do, nothing to say.
    s.install(c.shell);
    // The second start writes no log line, so the count stays where the first start left it.
    EXPECT_EQ(s.log->lines().size(), expected.size());
  }
}

TEST(CommandLineToolSetup, ReportsForeignFilesAndLaterStartsLeaveDeletedWrappersAlone) {
  ToolSetupHarness s;
  // A wrapper at ~/.local/bin/orvale not written by the setup is left in place and reported, while
  // vyk is still written.
  writeFile(s.home / ".local/bin/orvale", "#!/bin/sh\necho mine\n");
  s.install();
  EXPECT_EQ(s.log->lines(), (std::vector<Line>{
                                {LogLevel::info, "cli", "command-line tool: wrote vyk in ~/.local/bin"},
                                {LogLevel::info, "cli", "command-line tool: left another install of orvale alone"},
                                {LogLevel::info, "cli", "command-line tool: added ~/.local/bin to PATH in .zprofile"},
                            }));

  fs::remove(s.home / ".local/bin/orvale");
  fs::remove(s.home / ".local/bin/vyk");
  // With the installed flag already set, a later start does not bring back wrappers the user
  // deleted and logs nothing more.
  s.install();
  EXPECT_FALSE(fs::exists(s.home / ".local/bin/orvale"));
  EXPECT_FALSE(fs::exists(s.home / ".local/bin/vyk"));
  EXPECT_EQ(s.log->lines().size(), 3u);
}

TEST(CommandLineToolSetup, FailureIsLoggedAndTheNextStartIsAFirstInstallationAgain) {
  ToolSetupHarness s;
  // A plain file at ~/.local makes creating ~/.local/bin fail.
  writeFile(s.home / ".local", "in the way\n");
  s.install();
  ASSERT_EQ(s.log->lines().size(), 1u);
  const Line line = s.log->lines().front();
  EXPECT_EQ(line.level, LogLevel::error);
  EXPECT_EQ(line.category, "cli");
  EXPECT_TRUE(line.message.starts_with("command-line tool: could not install (Could not create " +
                                       (s.home / ".local/bin").string() + ": "))
      << line.message;
  EXPECT_TRUE(line.message.ends_with(")")) << line.message;
  // The flag stays unwritten after a failure, which is what makes the next start a first
  // installation again.
  EXPECT_EQ(s.installed(), std::nullopt);

  fs::remove(s.home / ".local");
  // With the blocking file gone, the next start installs fully and ends by adding the PATH line.
  s.install();
  EXPECT_EQ(s.installed(), true);
  EXPECT_EQ(s.log->lines().back().message, "command-line tool: added ~/.local/bin to PATH in .zprofile");
}

TEST(CommandLineToolSetup, RunsOnABackgroundThreadOnlyWhenThereIsAProgram) {
  ToolSetupHarness s;
  // The install runs on a background worker; waitForBackgroundWork blocks until it has ended, so
  // the checks below see its whole result.
  CommandLineToolSetup::runInBackground(s.dependencies("/bin/bash"));
  waitForBackgroundWork();
  EXPECT_EQ(s.log->lines().size(), 2u);
  EXPECT_EQ(s.installed(), true);
  // The wrapper names the program by its full path in single quotes.
  EXPECT_EQ(readFile(s.home / ".local/bin/orvale").find("'" + s.program.string() + "'") != std::string::npos, true);

  ToolSetupHarness absent;
  fs::remove(absent.program);
  // With no program to install, the background run writes no folder and leaves the flag unset.
  CommandLineToolSetup::runInBackground(absent.dependencies("/bin/bash"));
  waitForBackgroundWork();  // the worker has ended, not just had some time
  EXPECT_FALSE(fs::exists(absent.home / ".local"));
  EXPECT_EQ(absent.installed(), std::nullopt);
}

}  // namespace
}  // namespace orvale::app
