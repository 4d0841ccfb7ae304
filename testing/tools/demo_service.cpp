// Serves the fake web app and API on loopback so the app can be tried without the real
// service: prints the base URL, then serves until stdin closes or the process is stopped.

#include <csignal>
#include <cstdio>
#include <iostream>
#include <string>

#include "orvale/testing/fake_web_app.hpp"

int main() {
  orvale::testkit::FakeService service;
  orvale::testkit::FakeWebApp::install(service);
  std::printf("%s\n", service.baseURL().c_str());
  std::fflush(stdout);
  std::string line;
  while (std::getline(std::cin, line)) {
  }
  return 0;
}
