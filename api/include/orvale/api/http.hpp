#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace orvale::api {

// Header fields in the order they were set. Names compare without regard to case; setting a
// field replaces any earlier value of the same name and moves it to the end.
class HTTPHeaders {
 public:
  using Field = std::pair<std::string, std::string>;

  HTTPHeaders() = default;
  HTTPHeaders(std::initializer_list<Field> fields);

  void set(std::string name, std::string value);
  // Adds a field even when one of the same name exists (responses may repeat Set-Cookie).
  void add(std::string name, std::string value);
  void remove(std::string_view name);
  std::optional<std::string> get(std::string_view name) const;
  bool contains(std::string_view name) const { return get(name).has_value(); }

  const std::vector<Field>& fields() const { return fields_; }
  bool empty() const { return fields_.empty(); }
  std::size_t size() const { return fields_.size(); }

  bool operator==(const HTTPHeaders&) const = default;

 private:
  std::vector<Field> fields_;
};

bool equalsIgnoringCase(std::string_view a, std::string_view b);

struct HTTPRequest {
  std::string url{};
  std::string method = "GET";
  HTTPHeaders headers{};
  std::optional<std::string> body{};
  // Idle time-out in seconds: the longest wait for the connection or for more data.
  double timeout = 60;
  // Off when the caller must see a redirect itself (its cookies, its Location).
  bool followRedirects = true;
  // The URL's query is a credential (a signed storage URL): redirects are followed over https
  // only, and failures never quote the query.
  bool credentialInURL = false;

  bool operator==(const HTTPRequest&) const = default;
};

struct HTTPResponse {
  int status = 0;
  HTTPHeaders headers{};

  bool operator==(const HTTPResponse&) const = default;
};

struct HTTPReply {
  std::string body{};
  HTTPResponse response{};
};

}  // namespace orvale::api
