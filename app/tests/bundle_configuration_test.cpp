/*
 * Tests how a BundleConfiguration, built from a map of entries and an environment lookup, resolves
 * the web and API base URLs, the issuer, the application version and the update signing key, and
 * what each falls back to. The helper `with` builds one from maps held in memory. The last test
 * loads a real file instead, to check that a set, non-empty environment value beats the file's and
 * that a missing file still loads with defaults.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "platform/bundle_configuration.hpp"

namespace orvale::app {
namespace {

// The environment map is captured by value, so the lookup stays valid after `with` returns; a name
// absent from the map reads as unset (nullopt), which is not the same as set but empty.
BundleConfiguration with(std::map<std::string, std::string> entries, std::map<std::string, std::string> env = {}) {
  return BundleConfiguration(std::move(entries), [env](const std::string& name) -> std::optional<std::string> {
    auto it = env.find(name);
    if (it == env.end()) return std::nullopt;
    return it->second;
  });
}

TEST(BundleConfigurationTest, URLsFallBackAsConfigured) {
  const std::string web = "https://web.test";
  EXPECT_EQ(webBaseURL(with({})), kDefaultWebBaseURL);
  EXPECT_EQ(webBaseURL(with({{"OrvaleBaseURL", ""}})), kDefaultWebBaseURL);
  EXPECT_EQ(webBaseURL(with({{"OrvaleBaseURL", web}})), web);

  // An empty, unparsable or relative API URL falls back to the configured web URL, not to the
  // built-in default; with no API entry at all the web URL is used too.
  for (const char* bad : {"", "not a url", "/relative/path"})
    EXPECT_EQ(apiBaseURL(with({{"OrvaleBaseURL", web}, {"OrvaleAPIBaseURL", bad}})), web) << bad;
  EXPECT_EQ(apiBaseURL(with({{"OrvaleBaseURL", web}})), web);
  EXPECT_EQ(apiBaseURL(with({{"OrvaleAPIBaseURL", "https://api.test"}})), "https://api.test");

  EXPECT_EQ(keycloakIssuer(with({})), kDefaultKeycloakIssuer);
  EXPECT_TRUE(std::string(kDefaultKeycloakIssuer).ends_with("/realms/vyk"));
  EXPECT_EQ(keycloakIssuer(with({{"OrvaleKeycloakIssuer", "https://id.test/realms/x"}})), "https://id.test/realms/x");

  // Without a version entry the version reads "dev", and an empty signing key counts as no key at
  // all.
  EXPECT_EQ(applicationVersion(with({})), "dev");
  EXPECT_EQ(applicationVersion(with({{"CFBundleShortVersionString", "1.2.3"}})), "1.2.3");
  EXPECT_EQ(updateSigningKey(with({})), std::nullopt);
  EXPECT_EQ(updateSigningKey(with({{"OrvaleUpdateSigningKey", ""}})), std::nullopt);
  EXPECT_EQ(updateSigningKey(with({{"OrvaleUpdateSigningKey", "k"}})), "k");
}

// Started for the local demo the app has no identity server at all, whatever the issuer entry
// says; anything but exactly "1" leaves a deployment's issuer as configured.
TEST(BundleConfigurationTest, TheLocalDemoHasNoIssuer) {
  const std::string issuer = "https://id.test/realms/x";
  struct Case {
    std::map<std::string, std::string> file, env;
    std::optional<std::string> expected;
  };
  // The third case puts the demo flag in the file and the issuer in the environment: the flag
  // still wins from either source, while "0", "yes" and an empty value never do.
  const Case cases[] = {
      {{}, {{"OrvaleLocalDemo", "1"}}, std::nullopt},
      {{{"OrvaleKeycloakIssuer", issuer}}, {{"OrvaleLocalDemo", "1"}}, std::nullopt},
      {{{"OrvaleLocalDemo", "1"}}, {{"OrvaleKeycloakIssuer", issuer}}, std::nullopt},
      {{{"OrvaleKeycloakIssuer", issuer}}, {{"OrvaleLocalDemo", "0"}}, issuer},
      {{{"OrvaleKeycloakIssuer", issuer}}, {{"OrvaleLocalDemo", "yes"}}, issuer},
      {{{"OrvaleKeycloakIssuer", issuer}, {"OrvaleLocalDemo", ""}}, {}, issuer},
      {{}, {{"OrvaleLocalDemo", ""}}, std::string(kDefaultKeycloakIssuer)},
  };
  for (const auto& c : cases) {
    const auto configuration = with(c.file, c.env);
    EXPECT_EQ(keycloakIssuer(configuration), c.expected)
        << testing::PrintToString(c.file) << testing::PrintToString(c.env);
    // The demo check must agree with the issuer in every case: it is true exactly where no issuer
    // is expected.
    EXPECT_EQ(startedForLocalDemo(configuration), !c.expected.has_value());
  }
}

TEST(BundleConfigurationTest, EnvironmentOverridesTheFile) {
  // The process id in the name keeps test runs in separate processes from writing the same file.
  auto path = std::filesystem::temp_directory_path() / ("orvale-conf-" + std::to_string(::getpid()));
  {
    std::ofstream out(path);
    // Only the last entry is read back from the file below, so the comment, the blank line and the
    // line without '=' must not stop the load before it is reached.
    out << "# comment\nOrvaleBaseURL = https://file.test \n\nnot an entry\nOrvaleAPIBaseURL=https://api.file.test\n";
  }
  auto env = [](const std::string& name) -> std::optional<std::string> {
    if (name == "OrvaleBaseURL") return "http://127.0.0.1:9000";
    if (name == "OrvaleAPIBaseURL") return "";  // set but empty: the file's value holds
    return std::nullopt;
  };
  auto configuration = BundleConfiguration::load(path, env);
  EXPECT_EQ(webBaseURL(configuration), "http://127.0.0.1:9000");
  EXPECT_EQ(apiBaseURL(configuration), "https://api.file.test");
  // The file is removed before the missing-file check; EXPECT failures above do not end the test,
  // so it is still removed when one of them fails.
  std::filesystem::remove(path);

  // A path that does not exist loads without throwing and with an empty environment, leaving the
  // web URL at its default.
  auto missing = BundleConfiguration::load("/nonexistent/orvale.conf", {});
  EXPECT_EQ(webBaseURL(missing), kDefaultWebBaseURL);
}

}  // namespace
}  // namespace orvale::app
