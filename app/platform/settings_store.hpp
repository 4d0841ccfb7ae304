#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <variant>

namespace orvale::app {

// A change that could not be kept: the settings file could not be read just now, or not written.
// Its text names the file and the error ("Could not read …/settings.json: Permission denied").
class SettingsWriteError : public std::system_error {
 public:
  using std::system_error::system_error;
};

// The application's small key-value settings ("user defaults"), one JSON file. Every change is
// a read-modify-write of the whole file under a lock file and lands with an atomic replace, so
// writers in any thread, through any store on the same file, or in another process lose
// nothing, and a crash leaves the previous file readable. Reads always consult the file.
// Touches the disk: not for the GTK main thread.
class SettingsStore {
 public:
  using Value = std::variant<bool, std::string>;
  using Change = std::function<std::optional<Value>(const std::optional<Value>& current)>;

  // Settings are the user's own: readable and writable by nobody else.
  static constexpr std::filesystem::perms kFileMode =
      std::filesystem::perms::owner_read | std::filesystem::perms::owner_write;

  explicit SettingsStore(std::filesystem::path file);

  // $XDG_CONFIG_HOME/orvale/settings.json
  static std::filesystem::path defaultFile();
  // The store on the default file.
  static SettingsStore& standard();

  const std::filesystem::path& file() const { return file_; }

  // None when the key is absent, holds another kind of value, or the file cannot be read.
  std::optional<Value> value(std::string_view key) const;
  std::optional<std::string> string(std::string_view key) const;
  std::optional<bool> boolean(std::string_view key) const;

  // Throw SettingsWriteError when the file cannot be written, or cannot be read just now (it is
  // then left as it is).
  void set(std::string_view key, Value value);
  void remove(std::string_view key);
  // Replaces one key's value by change(current) (none removes the key) with no other writer in
  // between, and returns the stored value.
  std::optional<Value> update(std::string_view key, const Change& change);

 private:
  std::filesystem::path file_;
};

}  // namespace orvale::app
