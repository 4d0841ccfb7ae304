// Serves the local demo on loopback so the app can be tried without the real service: prints its
// base URL first on the first line, then serves until stdin closes or the process is stopped.

#include <cstdio>
#include <iostream>
#include <string>

#include "demo_backend.hpp"

int main() {
  orvale::demo::DemoBackend backend;
  std::printf("%s\n", backend.announcement().c_str());
  std::fflush(stdout);
  std::string line;
  while (std::getline(std::cin, line)) {
  }
  return 0;
}
