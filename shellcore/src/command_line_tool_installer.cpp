#include "orvale/shellcore/command_line_tool_installer.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <system_error>

#include "orvale/base/atomic_file.hpp"
#include "orvale/base/fd_io.hpp"
#include "orvale/base/unique_fd.hpp"
#include "orvale/base/utf8.hpp"

namespace orvale::shellcore {

namespace {

namespace fs = std::filesystem;

constexpr fs::perms kWrapperMode = static_cast<fs::perms>(0755);
constexpr fs::perms kNewProfileMode = static_cast<fs::perms>(0644);

[[noreturn]] void fail(int error, const std::string& what) {
  throw std::system_error(error, std::generic_category(), what);
}

// The file's bytes, following symbolic links; none when it cannot be opened or read.
std::optional<std::string> readBytes(const fs::path& file, int* error = nullptr) {
  base::UniqueFd fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
  std::string bytes;
  const int failure = fd.valid() ? base::readAll(fd.get(), bytes) : errno;
  if (failure) {
    if (error) *error = failure;
    return std::nullopt;
  }
  return bytes;
}

// The file as UTF-8 text; a file that cannot be read, or is not UTF-8, reads as empty.
std::string readText(const fs::path& file) {
  auto bytes = readBytes(file);
  if (!bytes || !base::isValidUTF8(*bytes)) return {};
  return std::move(*bytes);
}

// Present when anything is there, a dangling symbolic link included. A path that cannot even be
// looked at counts as present, so it is left alone.
bool isPresent(const fs::path& path) {
  std::error_code error;
  const auto status = fs::symlink_status(path, error);
  if (error) return error != std::errc::no_such_file_or_directory;
  return status.type() != fs::file_type::not_found;
}

// Where a profile's text really lives: a profile kept elsewhere in the home folder (a dotfiles
// checkout, say) and linked into place is changed in place, and the link stays. The link is
// resolved as the shell resolves it, every linked folder on the way included. A link that leads
// to nothing, or out of the home folder, is not written through: that would create or change a
// file the user never meant as a profile.
fs::path profileTarget(const fs::path& home, const fs::path& profile) {
  std::error_code error;
  if (!fs::is_symlink(fs::symlink_status(profile, error))) return profile;
  const fs::path target = fs::canonical(profile, error);
  if (error) fail(error.value(), "Could not follow " + profile.string());
  const fs::path realHome = fs::canonical(home, error);
  if (error) fail(error.value(), "Could not resolve " + home.string());
  auto [inHome, inTarget] = std::mismatch(realHome.begin(), realHome.end(), target.begin(), target.end());
  if (inHome != realHome.end() || inTarget == target.end())
    fail(EPERM, "Will not follow " + profile.string() + " out of the home folder");
  return target;
}

std::string shellName(std::string_view shell) {
  while (shell.size() > 1 && shell.back() == '/') shell.remove_suffix(1);
  const auto slash = shell.rfind('/');
  return std::string(slash == std::string_view::npos ? shell : shell.substr(slash + 1));
}

}  // namespace

CommandLineToolInstaller::CommandLineToolInstaller(std::filesystem::path home, std::string shell)
    : home(std::move(home)), shell(std::move(shell)) {}

std::string CommandLineToolInstaller::wrapperText(const std::filesystem::path& program) {
  std::string quoted = "'";
  for (char c : program.string()) {
    if (c == '\'')
      quoted += "'\\''";
    else
      quoted += c;
  }
  quoted += "'";
  std::string text = "#!/bin/sh\n";
  text += marker;
  text += "\n";
  text += "# It runs the copy inside the app, so updating the app updates this too.\n";
  text += "# Delete this file to remove it; Orvale will not put it back.\n";
  text += "[ -x " + quoted +
          " ] || { echo \"Orvale for Linux has moved or been removed. Open it once to point this at its new "
          "place.\" >&2; exit 127; }\n";
  text += "exec " + quoted + " \"$@\"\n";
  return text;
}

CommandLineToolInstaller::Outcome CommandLineToolInstaller::install(const std::filesystem::path& executable,
                                                                    bool firstInstall) const {
  const fs::path bin = binDirectory();
  std::error_code error;
  fs::create_directories(bin, error);
  if (error) fail(error.value(), "Could not create " + bin.string());

  const std::string wrapper = wrapperText(executable);
  Outcome outcome;
  for (std::string_view name : names) {
    const fs::path target = bin / name;
    if (isPresent(target)) {
      const std::string text = readText(target);
      if (text.find(marker) == std::string::npos) {
        outcome.foreign.emplace_back(name);
        continue;
      }
      if (text == wrapper) continue;
    } else if (!firstInstall) {
      continue;  // the user removed it
    }
    // No removal first: the rename replaces the old wrapper, so a failed write leaves it working.
    base::writeFileAtomically(target, wrapper, kWrapperMode);
    outcome.written.emplace_back(name);
  }

  if (firstInstall && !outcome.written.empty()) outcome.profile = addToPath();
  return outcome;
}

bool CommandLineToolInstaller::mentionsBinDirectory(std::string_view profile) {
  return profile.find(".local/bin") != std::string_view::npos;
}

std::string CommandLineToolInstaller::withPathBlock(std::string_view profile) {
  std::string text(profile);
  if (!text.empty() && text.back() != '\n') text += '\n';
  text += pathBlock;
  return text;
}

std::optional<std::filesystem::path> CommandLineToolInstaller::addToPath() const {
  for (const char* candidate :
       {".zprofile", ".zshrc", ".zshenv", ".bash_profile", ".bash_login", ".bashrc", ".profile"})
    if (mentionsBinDirectory(readText(home / candidate))) return std::nullopt;

  const std::string name = shellName(shell);
  fs::path profile;
  if (name.empty() || name == "zsh") {
    profile = home / ".zprofile";
  } else if (name == "bash") {
    // A login bash reads only the first of these that exists: the block goes there, and a new
    // .bash_profile (only when there is none of them) never shadows a .bash_login or .profile.
    profile = home / ".bash_profile";
    for (const char* candidate : {".bash_profile", ".bash_login", ".profile"}) {
      if (isPresent(home / candidate)) {
        profile = home / candidate;
        break;
      }
    }
  } else {
    return std::nullopt;
  }

  const fs::path file = profileTarget(home, profile);
  fs::perms mode = kNewProfileMode;
  std::string text;
  struct stat info {};
  if (::stat(file.c_str(), &info) == 0) {
    mode = static_cast<fs::perms>(info.st_mode & 07777);
    // Kept byte for byte, whatever its encoding: an unreadable profile must fail the run rather
    // than be replaced by the block alone.
    int error = 0;
    auto bytes = readBytes(file, &error);
    if (!bytes) fail(error, "Could not read " + profile.string());
    text = std::move(*bytes);
  } else if (errno != ENOENT) {
    fail(errno, "Could not read " + profile.string());
  }

  base::writeFileAtomically(file, withPathBlock(text), mode);
  return profile;
}

}  // namespace orvale::shellcore
