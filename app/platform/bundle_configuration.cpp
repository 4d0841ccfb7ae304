/*
 * Parses the installed key=value file into a map and answers lookups with the environment taking
 * precedence; the free functions then derive the service addresses, the demo flag, the version and
 * the signing key from one configuration. main() builds the process's configuration on its first
 * call from resourcesDirectory() and the process environment, and every later call returns that
 * same object. Empty values are generally treated as absent through nonEmpty.
 */
#include "platform/bundle_configuration.hpp"

#include <unistd.h>

#include <cstdlib>
#include <fstream>

#include "orvale/api/url.hpp"

namespace orvale::app {

namespace {

// Strips spaces, tabs and carriage returns from both ends, so lines of a CRLF file parse too; "
// Key = a \r" gives "Key = a", and a line of only blanks gives an empty string.
std::string trim(std::string_view text) {
  auto begin = text.find_first_not_of(" \t\r");
  if (begin == std::string_view::npos) return {};
  auto end = text.find_last_not_of(" \t\r");
  return std::string(text.substr(begin, end - begin + 1));
}

// A key set but empty, in the file or the environment, counts as absent here, so each caller falls
// back to its default.
std::optional<std::string> nonEmpty(const BundleConfiguration& configuration, const std::string& key) {
  auto value = configuration.string(key);
  if (!value || value->empty()) return std::nullopt;
  return value;
}

}  // namespace

std::optional<std::string> processEnvironment(const std::string& name) {
  const char* value = std::getenv(name.c_str());
  if (!value) return std::nullopt;
  return std::string(value);
}

BundleConfiguration::BundleConfiguration(std::map<std::string, std::string> entries, Environment environment)
    : entries_(std::move(entries)), environment_(std::move(environment)) {}

BundleConfiguration BundleConfiguration::load(const std::filesystem::path& file, Environment environment) {
  std::map<std::string, std::string> entries;
  std::ifstream in(file);
  std::string line;
  // A missing or unreadable file fails the first getline, which leaves the map empty.
  while (std::getline(in, line)) {
    std::string text = trim(line);
    if (text.empty() || text.front() == '#') continue;
    auto eq = text.find('=');
    if (eq == std::string::npos) continue;
    // Splits at the first '=', so a value may hold '=' itself: "Key = a=b" stores "Key" as "a=b";
    // a repeated key keeps the last line's value.
    entries[trim(std::string_view(text).substr(0, eq))] = trim(std::string_view(text).substr(eq + 1));
  }
  return BundleConfiguration(std::move(entries), std::move(environment));
}

const BundleConfiguration& BundleConfiguration::main() {
  // A function-local static, so the file is read once, on the first call, and the initialization
  // is thread-safe.
  static const BundleConfiguration configuration = load(resourcesDirectory() / "orvale.conf", processEnvironment);
  return configuration;
}

std::optional<std::string> BundleConfiguration::string(const std::string& key) const {
  // A variable set but empty ("OrvaleBaseURL= orvale") is as good as unset: it never blanks out
  // the file's value.
  if (environment_)
    if (auto value = environment_(key); value && !value->empty()) return value;
  auto it = entries_.find(key);
  if (it == entries_.end()) return std::nullopt;
  return it->second;
}

std::filesystem::path resourcesDirectory() {
  std::error_code error;
  // With the program at "/opt/x/bin/prog" this gives "/opt/x/share/orvale"; without a readable
  // /proc link the fixed system path is used.
  auto executable = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) return "/usr/share/orvale";
  return executable.parent_path().parent_path() / "share" / "orvale";
}

std::string webBaseURL(const BundleConfiguration& configuration) {
  return nonEmpty(configuration, "OrvaleBaseURL").value_or(std::string(kDefaultWebBaseURL));
}

std::string apiBaseURL(const BundleConfiguration& configuration) {
  // A value that does not parse as a URL is ignored rather than handed on.
  if (auto value = nonEmpty(configuration, "OrvaleAPIBaseURL"); value && api::parseURL(*value)) return *value;
  return webBaseURL(configuration);
}

bool startedForLocalDemo(const BundleConfiguration& configuration) {
  // An unset key compares unequal to "1", so only that exact text turns the demo on.
  return configuration.string("OrvaleLocalDemo") == "1";
}

std::optional<std::string> keycloakIssuer(const BundleConfiguration& configuration) {
  if (startedForLocalDemo(configuration)) return std::nullopt;
  return nonEmpty(configuration, "OrvaleKeycloakIssuer").value_or(std::string(kDefaultKeycloakIssuer));
}

std::string applicationVersion(const BundleConfiguration& configuration) {
  // Unlike the keys read through nonEmpty, an empty value in the file is returned as it is, not
  // replaced by "dev".
  return configuration.string("CFBundleShortVersionString").value_or("dev");
}

std::optional<std::string> updateSigningKey(const BundleConfiguration& configuration) {
  return nonEmpty(configuration, "OrvaleUpdateSigningKey");
}

}  // namespace orvale::app
