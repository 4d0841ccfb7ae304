#pragma once

#include <array>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvale::shellcore {

// Makes the application's command-line program callable from a terminal: small wrapper scripts
// in ~/.local/bin that run the copy inside the application, so updating the application updates
// the tool. A wrapper the user deleted stays deleted, and files that are not ours are never
// touched. Does file work only; blocking.
struct CommandLineToolInstaller {
  // What one run did.
  struct Outcome {
    std::vector<std::string> written;              // wrappers written or rewritten, in `names` order
    std::vector<std::string> foreign;              // names taken by a file that is not ours
    std::optional<std::filesystem::path> profile;  // the shell profile that gained the PATH block

    bool operator==(const Outcome&) const = default;
  };

  static constexpr std::array<std::string_view, 2> names{"orvale", "vyk"};
  // The first comment line of every wrapper; a file holding it anywhere counts as ours.
  static constexpr std::string_view marker = "# Installed by Orvale for Linux.";
  // What addToPath() appends to a profile.
  static constexpr std::string_view pathBlock =
      "\n"
      "# Added by Orvale for Linux: where its command-line tool lives.\n"
      "export PATH=\"$HOME/.local/bin:$PATH\"\n";

  std::filesystem::path home;
  std::string shell;  // the login shell's path from the environment; may be empty

  CommandLineToolInstaller(std::filesystem::path home, std::string shell);

  std::filesystem::path binDirectory() const { return home / ".local" / "bin"; }

  // The wrapper script for the program at `program`: six lines, the path single-quoted.
  static std::string wrapperText(const std::filesystem::path& program);

  // Writes the wrappers (all of them on a first installation, only those still present later)
  // and, on a first installation that wrote something, puts ~/.local/bin on the login shell's
  // PATH. Throws std::system_error when a directory, wrapper or profile cannot be written;
  // what was written before stays.
  Outcome install(const std::filesystem::path& executable, bool firstInstall) const;

  // Whether a profile's text already mentions ~/.local/bin, so its PATH is left alone.
  static bool mentionsBinDirectory(std::string_view profile);
  // The profile's bytes, kept as they are, followed by the PATH block (on a line of its own).
  static std::string withPathBlock(std::string_view profile);

  // Appends the PATH block to the login shell's profile unless a profile already mentions
  // ~/.local/bin or the shell has no profile we know. Returns the profile it changed. Throws
  // std::system_error when the profile cannot be read or written.
  std::optional<std::filesystem::path> addToPath() const;
};

}  // namespace orvale::shellcore
