#include <cstdio>
#include <cstdlib>
#include <memory>

#include "orvale/api/client.hpp"
#include "orvale/api/curl_transport.hpp"

int main() {
  using namespace orvale::api;
  const char* base = std::getenv("OrvaleAPIBaseURL");
  std::printf("Orvale %s\n", ORVALE_VERSION);
  if (!base) {
    std::printf("Set OrvaleAPIBaseURL (and OrvaleAccessToken) to probe a service.\n");
    return 0;
  }
  const char* token = std::getenv("OrvaleAccessToken");
  OrvaleClient client(base, std::make_shared<CurlHTTPTransport>(), nullptr, OrvaleClientSurface::macos,
                      [token]() -> std::optional<std::string> {
                        if (!token) return std::nullopt;
                        return std::string(token);
                      });
  try {
    auto reply = client.rawResponse(client.request("GET", "/api/me"));
    std::printf("ok — %s\n", reply.body.c_str());
  } catch (const std::exception& e) {
    std::printf("%s\n", e.what());
    return 1;
  }
  return 0;
}
