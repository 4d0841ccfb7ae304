// A program outside the project that uses the installed client library: prints the signed-in
// user's e-mail address.
// Usage: whoami <base URL> <access token>

#include <iostream>
#include <optional>
#include <string>

#include <orvale/api/client.hpp>

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: whoami <base URL> <access token>\n";
    return 2;
  }
  std::string token = argv[2];
  orvale::api::OrvaleClient client(argv[1], orvale::api::OrvaleClientSurface::macos,
                                   [token] { return std::optional<std::string>(token); });
  try {
    std::cout << client.whoAmI().email.value_or("(no e-mail)") << "\n";
  } catch (const std::exception& e) {
    std::cerr << e.what() << "\n";
    return 1;
  }
  return 0;
}
