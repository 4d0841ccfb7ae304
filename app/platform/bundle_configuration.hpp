#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace orvale::app {

// The application's configuration entries: `orvale.conf` installed beside the program (one
// "Key=Value" a line; "#" starts a comment), where an environment variable of the same name
// overrides a key. Tests and the local demo point the app at a loopback service this way.
class BundleConfiguration {
 public:
  using Environment = std::function<std::optional<std::string>(const std::string& name)>;

  explicit BundleConfiguration(std::map<std::string, std::string> entries = {}, Environment environment = {});

  // Reads the file; a missing or unreadable file gives no entries.
  static BundleConfiguration load(const std::filesystem::path& file, Environment environment);

  // The configuration of this process: the resources folder's orvale.conf and the process's
  // environment. Read once.
  static const BundleConfiguration& main();

  // The entry as a string: the environment's value when set, else the file's, else none.
  std::optional<std::string> string(const std::string& key) const;

 private:
  std::map<std::string, std::string> entries_;
  Environment environment_;
};

// This process's environment variable, none when unset.
std::optional<std::string> processEnvironment(const std::string& name);

// The folder with the program's resources: "<prefix>/share/orvale" beside "<prefix>/bin".
std::filesystem::path resourcesDirectory();

// The service's deployment addresses, used when the configuration names none.
inline constexpr std::string_view kDefaultWebBaseURL = "https://app.orvale.app";
inline constexpr std::string_view kDefaultKeycloakIssuer = "https://id.orvale.app/realms/vyk";

// "OrvaleBaseURL" when it is a non-empty string, else the built-in default.
std::string webBaseURL(const BundleConfiguration& configuration);
// "OrvaleAPIBaseURL" when it is a non-empty string that parses as a URL, else webBaseURL().
std::string apiBaseURL(const BundleConfiguration& configuration);
// "OrvaleLocalDemo" is "1": the run script started the app against the local demo, which has no
// identity server.
bool startedForLocalDemo(const BundleConfiguration& configuration);
// "OrvaleKeycloakIssuer" when it is a non-empty string, else the built-in default; none when the
// app was started for the local demo, so that nothing sends a user trying the demo to a real
// deployment's sign-in.
std::optional<std::string> keycloakIssuer(const BundleConfiguration& configuration);
// "CFBundleShortVersionString", else "dev".
std::string applicationVersion(const BundleConfiguration& configuration);
// The update framework's signing key, present only when non-empty. Debian builds ship none:
// updates come from the package manager.
std::optional<std::string> updateSigningKey(const BundleConfiguration& configuration);

}  // namespace orvale::app
