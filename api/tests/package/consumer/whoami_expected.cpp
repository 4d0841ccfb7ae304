// The same question from a C++23 program that reports through std::expected: the package's flags
// must leave a caller's newer standard as it is.
// Usage: whoami_expected <base URL> <access token>

#include <expected>
#include <iostream>
#include <optional>
#include <string>

#include <orvale/api/client.hpp>

static_assert(__cplusplus > 202002L, "built as C++23, as the caller asked");

static std::expected<std::string, std::string> signedInEmail(const std::string& base, const std::string& token) {
  orvale::api::OrvaleClient client(base, orvale::api::OrvaleClientSurface::macos,
                                   [token] { return std::optional<std::string>(token); });
  try {
    return client.whoAmI().email.value_or("(no e-mail)");
  } catch (const std::exception& e) {
    return std::unexpected(std::string(e.what()));
  }
}

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: whoami_expected <base URL> <access token>\n";
    return 2;
  }
  auto email = signedInEmail(argv[1], argv[2]);
  if (!email) {
    std::cerr << email.error() << "\n";
    return 1;
  }
  std::cout << *email << "\n";
  return 0;
}
