#pragma once

// What the in-memory JSON fakes share: the bearer check, one lock per fake, JSON replies and
// refusals with the service's {"detail"} body.

#include <nlohmann/json.hpp>

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "orvale/api/url.hpp"
#include "orvale/testing/fake_service.hpp"

namespace orvale::testkit::fake_json {

using Json = nlohmann::ordered_json;
using Request = FakeService::Request;
using Response = FakeService::Response;

// A request the fake turns down with a status and its detail message.
struct Refused {
  int status;
  std::string detail;
};

// Every reply closes its connection, so a stopping server does not wait out idle keep-alives.
inline Response jsonReply(const Json& body, int status = 200) {
  return Response{status, body.dump(), "application/json", api::HTTPHeaders{{"Connection", "close"}}};
}

// Checks the bearer token, locks `mutex`, runs the route and turns a Refused or a body member of
// the wrong shape into its reply.
template <class State>
FakeService::Handler guardedRoute(std::shared_ptr<State> state, std::function<Response(const Request&, State&)> route) {
  return [state = std::move(state), route = std::move(route)](const Request& request) {
    auto authorization = request.headers.get("Authorization");
    if (!authorization || !authorization->starts_with("Bearer ") || authorization->size() == 7)
      return jsonReply(Json{{"detail", "Not signed in"}}, 401);
    std::lock_guard lock(state->mutex);
    try {
      return route(request, *state);
    } catch (const Refused& refused) {
      return jsonReply(Json{{"detail", refused.detail}}, refused.status);
    } catch (const nlohmann::json::exception& e) {
      return jsonReply(Json{{"detail", e.what()}}, 422);
    }
  };
}

// The body as a JSON object, or Refused 400.
inline Json objectBody(const Request& request) {
  Json body = Json::parse(request.body, nullptr, false);
  if (body.is_discarded() || !body.is_object()) throw Refused{400, "The body must be a JSON object."};
  return body;
}

// A required text member, or Refused 422.
inline std::string textMember(const Json& body, const std::string& key) {
  auto it = body.find(key);
  if (it == body.end() || !it->is_string()) throw Refused{422, "\"" + key + "\" must be a string."};
  return it->get<std::string>();
}

// The first query item called `name`; none when absent.
inline std::optional<std::string> queryValue(const Request& request, const std::string& name) {
  for (const auto& item : request.query)
    if (item.name == name) return item.value;
  return std::nullopt;
}

// The decoded path segments after `prefix`.
inline std::vector<std::string> segmentsAfterPrefix(const std::string& path, const std::string& prefix) {
  std::vector<std::string> out;
  std::string_view rest = std::string_view(path).substr(prefix.size());
  std::size_t start = 0;
  while (start <= rest.size()) {
    auto end = rest.find('/', start);
    if (end == std::string_view::npos) end = rest.size();
    out.push_back(api::percentDecode(rest.substr(start, end - start)));
    start = end + 1;
  }
  return out;
}

}  // namespace orvale::testkit::fake_json
