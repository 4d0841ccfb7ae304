/*
 * Tests CommandLineToolInstaller in three ways: against the exact wrapper script it produces,
 * against a table of homes prepared before one `install` call, and by running the wrappers it
 * writes as real processes. Each case builds a fresh temporary home with a shell-script program,
 * so no run sees another's files. Table cases check the returned Outcome, then each written
 * wrapper's bytes and 0755 mode, then the exact contents or absence of named files, and that no
 * dot-named temporary is left in the bin folder. Failure cases expect std::system_error and check
 * which files survived.
 */
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>

#include "orvale/shellcore/command_line_tool_installer.hpp"

namespace orvale::shellcore {
namespace {

namespace fs = std::filesystem;
using Installer = CommandLineToolInstaller;

// The exact text appended to the chosen profile; it starts with a line feed, so "umask 022\n" plus
// this leaves a blank line before the comment.
const std::string kBlock =
    "\n# Added by Orvale for Linux: where its command-line tool lives.\nexport PATH=\"$HOME/.local/bin:$PATH\"\n";
// What a wrapper prints on standard error when its program is not executable; it is the same
// sentence as the echo in the wrapper text test.
const std::string kMovedSentence =
    "Orvale for Linux has moved or been removed. Open it once to point this at its new place.\n";

// Binary mode so bytes compare exactly, as the profile holding "\xE9" needs.
std::string read(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Creates parent folders first, so a case can write a path like deep/dir/keep in one call.
void write(const fs::path& file, const std::string& text) {
  fs::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary) << text;
}

// fs::status follows links, so for a linked profile this reports the target's mode.
fs::perms modeOf(const fs::path& file) { return fs::status(file).permissions() & fs::perms::mask; }

// A folder standing in for the user's home, with a stand-in for the command-line program that
// prints "ran" and then each argument on a line of its own.
struct Fixture {
  // A unique folder from mkdtemp holding both the home and the program; the destructor removes it.
  fs::path root;
  fs::path home;
  fs::path program;

  // mkdtemp replaces the XXXXXX in place, which is why it gets the string's mutable buffer.
  explicit Fixture(const std::string& programFolder = "Orvale/share/orvale") {
    std::string pattern = (fs::temp_directory_path() / "orvale-cli-XXXXXX").string();
    root = ::mkdtemp(pattern.data());
    home = root / "home";
    fs::create_directories(home);
    program = makeProgram(programFolder);
  }
  ~Fixture() { fs::remove_all(root); }

  // Each call makes a runnable program at <folder>/orvale-cli/orvale, so a case can add a second
  // location such as "old place".
  fs::path makeProgram(const std::string& folder) const {
    fs::path path = root / folder / "orvale-cli" / "orvale";
    write(path, "#!/bin/sh\nprintf '%s\\n' ran \"$@\"\n");
    fs::permissions(path, static_cast<fs::perms>(0755));
    return path;
  }
  // With an empty name this is the bin folder itself, used to create it and to list it.
  fs::path bin(const std::string& name) const { return home / ".local" / "bin" / name; }
};

struct Execution {
  // Stays -1 when the child did not exit normally (killed by a signal, say).
  int status = -1;
  std::string out, err;
};

// Executes the file itself (its "#!" line picks the interpreter), as a terminal would.
Execution execute(const fs::path& file, const std::vector<std::string>& args, const fs::path& scratch) {
  // Output goes to files in `scratch`, which later calls overwrite, and is read back after the
  // child ends.
  const fs::path out = scratch / "stdout", err = scratch / "stderr";
  const pid_t child = ::fork();
  if (child == 0) {
    // argv[0] is the file's own path; the const_casts only satisfy execv's signature, and the
    // strings live until exec replaces the child.
    std::vector<char*> argv{const_cast<char*>(file.c_str())};
    for (const auto& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    // 200 and 201 mark redirect and exec failure, apart from the wrapper's own 127; _exit skips
    // the copied parent's exit handlers.
    if (!std::freopen(out.c_str(), "w", stdout) || !std::freopen(err.c_str(), "w", stderr)) ::_exit(200);
    ::execv(file.c_str(), argv.data());
    ::_exit(201);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  // WEXITSTATUS is read only for a normal exit.
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, read(out), read(err)};
}

// A single quote inside the path becomes '\'' (close, escaped quote, reopen), so "/opt/Bob's
// Orvale" becomes '/opt/Bob'\''s Orvale'.
TEST(CommandLineToolInstaller, WrapperIsSixLinesWithTheProgramSingleQuoted) {
  EXPECT_EQ(Installer::wrapperText("/opt/Bob's Orvale/orvale-cli/orvale"),
            "#!/bin/sh\n"
            "# Installed by Orvale for Linux.\n"
            "# It runs the copy inside the app, so updating the app updates this too.\n"
            "# Delete this file to remove it; Orvale will not put it back.\n"
            "[ -x '/opt/Bob'\\''s Orvale/orvale-cli/orvale' ] || { echo \"Orvale for Linux has moved or been "
            "removed. Open it once to point this at its new place.\" >&2; exit 127; }\n"
            "exec '/opt/Bob'\\''s Orvale/orvale-cli/orvale' \"$@\"\n");
}

// One start of the installer against a prepared home: what it reports and what the home holds
// afterwards. An expected file of none must not exist.
struct InstallCase {
  const char* name;
  // The shell path given to the installer; an empty string stands for an unset shell.
  std::string shell;
  std::function<void(const Fixture&)> before;
  // Passed to install; the second-start cases set up a first install in `before` and pass false.
  bool firstInstall;
  // Names the Outcome must report as written, in this order.
  std::vector<std::string> written;
  // Names already present and not written by the installer, which it leaves alone.
  std::vector<std::string> foreign;
  // Path relative to the home of the profile the Outcome reports changed; none when no profile is
  // touched.
  std::optional<std::string> profile;
  // Relative path to expected exact contents; none means nothing may exist there, not even a
  // dangling link.
  std::map<std::string, std::optional<std::string>> files;
  std::function<void(const Fixture&)> check = {};
};

// A first install with zsh, used to prepare earlier state.
void installWith(const Fixture& f, const fs::path& program, const std::string& shell = "/bin/zsh") {
  Installer(f.home, shell).install(program, true);
}

const std::vector<InstallCase> kCases = {
    {"fresh account, zsh",
     "/usr/bin/zsh",
     {},
     true,
     {"orvale", "vyk"},
     {},
     ".zprofile",
     {{".zprofile", kBlock}, {".bash_profile", std::nullopt}}},
    {"fresh account, bash",
     "/bin/bash",
     {},
     true,
     {"orvale", "vyk"},
     {},
     ".bash_profile",
     {{".bash_profile", kBlock}, {".zprofile", std::nullopt}}},
    {"fresh account, SHELL unset", "", {}, true, {"orvale", "vyk"}, {}, ".zprofile", {{".zprofile", kBlock}}},
    {"fresh account, fish: wrappers only",
     "/usr/bin/fish",
     {},
     true,
     {"orvale", "vyk"},
     {},
     std::nullopt,
     {{".zprofile", std::nullopt}, {".bash_profile", std::nullopt}, {".profile", std::nullopt}}},
    {"bash with only a .profile: the block goes there, no .bash_profile to shadow it",
     "/bin/bash",
     [](const Fixture& f) { write(f.home / ".profile", "umask 022\n"); },
     true,
     {"orvale", "vyk"},
     {},
     ".profile",
     {{".profile", "umask 022\n" + kBlock}, {".bash_profile", std::nullopt}}},
    {"bash with .bash_profile and .profile",
     "/bin/bash",
     [](const Fixture& f) {
       // With .bash_profile present it gets the block even though .profile exists too.
       write(f.home / ".bash_profile", ". ~/.profile\n");
       write(f.home / ".profile", "umask 022\n");
     },
     true,
     {"orvale", "vyk"},
     {},
     ".bash_profile",
     {{".bash_profile", ". ~/.profile\n" + kBlock}, {".profile", "umask 022\n"}}},
    {"bash with .bash_login and .profile: .bash_login, the one bash reads, gets the block",
     "/bin/bash",
     [](const Fixture& f) {
       // Without .bash_profile, bash reads .bash_login before .profile, so that file is chosen.
       write(f.home / ".bash_login", "umask 027\n");
       write(f.home / ".profile", "umask 022\n");
     },
     true,
     {"orvale", "vyk"},
     {},
     ".bash_login",
     {{".bash_login", "umask 027\n" + kBlock}, {".profile", "umask 022\n"}, {".bash_profile", std::nullopt}}},
    {"bash with .bash_profile and .bash_login",
     "/bin/bash",
     [](const Fixture& f) {
       // .bash_profile takes precedence over .bash_login.
       write(f.home / ".bash_profile", "export A=1\n");
       write(f.home / ".bash_login", "umask 027\n");
     },
     true,
     {"orvale", "vyk"},
     {},
     ".bash_profile",
     {{".bash_profile", "export A=1\n" + kBlock}, {".bash_login", "umask 027\n"}}},
    {"a .bash_login that mentions .local/bin prevents any profile change",
     "/bin/bash",
     [](const Fixture& f) { write(f.home / ".bash_login", "PATH=~/.local/bin:$PATH\n"); },
     true,
     {"orvale", "vyk"},
     {},
     std::nullopt,
     {{".bash_profile", std::nullopt}}},
    {"a relative link through a linked folder is written where the shell reads it",
     "/bin/zsh",
     [](const Fixture& f) {
       // Resolved from the link's folder through dots, "dots/../zprofile" is deep/dir/../zprofile,
       // which is deep/zprofile; joining the paths as text would wrongly pick the decoy
       // home/zprofile.
       write(f.home / "deep" / "dir" / "keep", "");
       write(f.home / "deep" / "zprofile", "export REAL=1\n");
       write(f.home / "zprofile", "export DECOY=1\n");
       fs::create_directory_symlink("deep/dir", f.home / "dots");
       fs::create_symlink("dots/../zprofile", f.home / ".zprofile");
     },
     true,
     {"orvale", "vyk"},
     {},
     ".zprofile",
     {{"deep/zprofile", "export REAL=1\n" + kBlock}, {"zprofile", "export DECOY=1\n"}}},
    {"second start with nothing changed",
     "/bin/zsh",
     [](const Fixture& f) { installWith(f, f.program); },
     false,
     {},
     {},
     std::nullopt,
     {{".zprofile", kBlock}}},
    {"a user's own orvale is left alone and vyk still installed",
     "/bin/zsh",
     [](const Fixture& f) { write(f.bin("orvale"), "#!/bin/sh\necho mine\n"); },
     true,
     {"vyk"},
     {"orvale"},
     ".zprofile",
     {{".local/bin/orvale", "#!/bin/sh\necho mine\n"}}},
    {"a dangling link named vyk is not ours",
     "/bin/zsh",
     [](const Fixture& f) {
       fs::create_directories(f.bin(""));
       // The link points nowhere, yet it still counts as foreign; the case's check confirms it
       // stays a link.
       fs::create_symlink(f.root / "nowhere", f.bin("vyk"));
     },
     true,
     {"orvale"},
     {"vyk"},
     ".zprofile",
     {},
     [](const Fixture& f) { EXPECT_TRUE(fs::is_symlink(f.bin("vyk"))); }},
    {"nothing written, so no profile change",
     "/bin/zsh",
     [](const Fixture& f) {
       // Both names are taken, so nothing is written and, as a result, no profile is changed.
       write(f.bin("orvale"), "mine\n");
       write(f.bin("vyk"), "mine too\n");
     },
     true,
     {},
     {"orvale", "vyk"},
     std::nullopt,
     {{".zprofile", std::nullopt}}},
    {"a deleted wrapper stays deleted; the other follows the moved program",
     "/bin/zsh",
     [](const Fixture& f) {
       // After installing from "old place" and deleting vyk, a later start rewrites orvale for the
       // new program, does not restore vyk, and reports no profile because the block is already
       // there.
       installWith(f, f.makeProgram("old place"));
       fs::remove(f.bin("vyk"));
     },
     false,
     {"orvale"},
     {},
     std::nullopt,
     {{".local/bin/vyk", std::nullopt}, {".zprofile", kBlock}}},
    {"a .bashrc that mentions .local/bin in a comment prevents any profile change",
     "/bin/zsh",
     [](const Fixture& f) { write(f.home / ".bashrc", "# maybe add ~/.local/bin one day\n"); },
     true,
     {"orvale", "vyk"},
     {},
     std::nullopt,
     {{".zprofile", std::nullopt}}},
    {"a .zprofile without a final line feed gets one before the block",
     "/bin/zsh",
     [](const Fixture& f) { write(f.home / ".zprofile", "export EDITOR=vi"); },
     true,
     {"orvale", "vyk"},
     {},
     ".zprofile",
     {{".zprofile", "export EDITOR=vi\n" + kBlock}}},
    {"a linked profile is written through to its target, keeping its mode",
     "/bin/zsh",
     [](const Fixture& f) {
       // The 0640 mode set on the target must survive the write, and .zprofile must remain a link.
       write(f.home / "dotfiles" / "zprofile", "export A=1\n");
       fs::permissions(f.home / "dotfiles" / "zprofile", static_cast<fs::perms>(0640));
       fs::create_symlink("dotfiles/zprofile", f.home / ".zprofile");
     },
     true,
     {"orvale", "vyk"},
     {},
     ".zprofile",
     {{"dotfiles/zprofile", "export A=1\n" + kBlock}},
     [](const Fixture& f) {
       EXPECT_TRUE(fs::is_symlink(f.home / ".zprofile"));
       EXPECT_EQ(modeOf(f.home / "dotfiles" / "zprofile"), static_cast<fs::perms>(0640));
     }},
    {"a profile that is not UTF-8 keeps its bytes",
     "/bin/zsh",
     [](const Fixture& f) { write(f.home / ".zprofile", "# caf\xE9\n"); },
     true,
     {"orvale", "vyk"},
     {},
     ".zprofile",
     {{".zprofile", "# caf\xE9\n" + kBlock}}},
};

TEST(CommandLineToolInstaller, InstallsAsEachStartFindsTheHome) {
  // A fresh Fixture per case; SCOPED_TRACE labels every failure with the case name.
  for (const InstallCase& c : kCases) {
    SCOPED_TRACE(c.name);
    Fixture f;
    if (c.before) c.before(f);
    const Installer::Outcome outcome = Installer(f.home, c.shell).install(f.program, c.firstInstall);

    std::optional<fs::path> profile;
    if (c.profile) profile = f.home / *c.profile;
    // Outcome is compared whole: written names, foreign names and the profile as a full path under
    // the home.
    EXPECT_EQ(outcome, (Installer::Outcome{c.written, c.foreign, profile}));
    for (const auto& name : c.written) {
      EXPECT_EQ(read(f.bin(name)), Installer::wrapperText(f.program)) << name;
      EXPECT_EQ(modeOf(f.bin(name)), static_cast<fs::perms>(0755)) << name;
    }
    // Absence is checked with symlink_status, so a dangling link there would fail the case.
    for (const auto& [file, contents] : c.files) {
      if (contents)
        EXPECT_EQ(read(f.home / file), *contents) << file;
      else
        EXPECT_FALSE(fs::exists(fs::symlink_status(f.home / file))) << file;
    }
    if (c.check) c.check(f);
    // Atomic writes leave no temporary files behind.
    for (const auto& entry : fs::directory_iterator(f.bin("")))
      EXPECT_FALSE(entry.path().filename().string().starts_with(".")) << entry.path();
  }
}

// The program's folder holds an apostrophe; the arguments hold a space, an apostrophe, a literal
// $HOME, a double quote and an empty string, and each must arrive verbatim, the empty one as a
// blank line.
TEST(CommandLineToolInstaller, WrapperRunsAProgramWhosePathHasAnApostrophe) {
  Fixture f("Bob's Apps/Orvale");
  installWith(f, f.program);
  for (const char* name : {"orvale", "vyk"}) {
    Execution run = execute(f.bin(name), {"two words", "it's", "$HOME", "\"", ""}, f.root);
    EXPECT_EQ(run.status, 0) << name;
    EXPECT_EQ(run.out, "ran\ntwo words\nit's\n$HOME\n\"\n\n") << name;
    EXPECT_EQ(run.err, "") << name;
  }
}

// With the program removed the -x test fails, so the wrapper exits 127 with the sentence and
// prints nothing else.
TEST(CommandLineToolInstaller, WrapperOfARemovedProgramSaysSoAndExits127) {
  Fixture f;
  installWith(f, f.program);
  fs::remove(f.program);
  Execution run = execute(f.bin("orvale"), {"--version"}, f.root);
  EXPECT_EQ(run.status, 127);
  EXPECT_EQ(run.err, kMovedSentence);
  EXPECT_EQ(run.out, "");
}

TEST(CommandLineToolInstaller, FailuresStopTheRunAndKeepWhatWasWritten) {
  {
    // ~/.local is a file, so the bin folder cannot be made; the install throws and the file is
    // untouched.
    SCOPED_TRACE("~/.local is a file: no bin folder");
    Fixture f;
    write(f.home / ".local", "not a folder\n");
    EXPECT_THROW(Installer(f.home, "/bin/zsh").install(f.program, true), std::system_error);
    EXPECT_EQ(read(f.home / ".local"), "not a folder\n");
  }
  {
    // A directory named .zprofile cannot be read as a profile: the wrappers are written first and
    // stay, and the directory's contents are kept.
    SCOPED_TRACE("the profile cannot be read: it is not replaced");
    Fixture f;
    fs::create_directories(f.home / ".zprofile");
    write(f.home / ".zprofile" / "keep", "x");
    EXPECT_THROW(Installer(f.home, "/bin/zsh").install(f.program, true), std::system_error);
    EXPECT_EQ(read(f.bin("orvale")), Installer::wrapperText(f.program));
    EXPECT_EQ(read(f.bin("vyk")), Installer::wrapperText(f.program));
    EXPECT_EQ(read(f.home / ".zprofile" / "keep"), "x");
  }
  {
    SCOPED_TRACE("the profile's folder is missing: the write fails");
    Fixture f;
    // The link targets a missing folder; the write must fail rather than create that folder.
    fs::create_symlink("missing/zprofile", f.home / ".zprofile");
    EXPECT_THROW(Installer(f.home, "/bin/zsh").install(f.program, true), std::system_error);
    EXPECT_FALSE(fs::exists(f.home / "missing"));
  }
  {
    SCOPED_TRACE("a dangling link out of the home: nothing is created there");
    Fixture f;
    // A dangling link leading outside the home: the install throws, creates nothing at the target,
    // and keeps the link.
    fs::create_symlink(f.root / "outside-profile", f.home / ".bash_profile");
    EXPECT_THROW(Installer(f.home, "/bin/bash").install(f.program, true), std::system_error);
    EXPECT_FALSE(fs::exists(fs::symlink_status(f.root / "outside-profile")));
    EXPECT_TRUE(fs::is_symlink(f.home / ".bash_profile"));
  }
  {
    SCOPED_TRACE("a link to a file outside the home: the file is left alone");
    Fixture f;
    write(f.root / "shared" / "profile", "export SHARED=1\n");
    // .profile links to a file outside the home: the install throws, the shared file keeps its
    // bytes, and no .bash_profile is created instead.
    fs::create_symlink(f.root / "shared" / "profile", f.home / ".profile");
    EXPECT_THROW(Installer(f.home, "/bin/bash").install(f.program, true), std::system_error);
    EXPECT_EQ(read(f.root / "shared" / "profile"), "export SHARED=1\n");
    EXPECT_FALSE(fs::exists(fs::symlink_status(f.home / ".bash_profile")));
  }
}

}  // namespace
}  // namespace orvale::shellcore
