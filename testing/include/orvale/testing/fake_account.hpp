#pragma once

#include <memory>
#include <optional>
#include <string>

#include "orvale/testing/fake_service.hpp"

namespace orvale::testkit {

// The signed-in user's account spoken by a FakeService: a profile with an avatar store, the
// institution settings, the connector setup, support tickets and the account's deletion.
//
// An uploaded avatar is read from its multipart form (one part "file" with its content type) and
// served at avatarPath with a query that carries a "+" the client must send back unchanged.
class FakeAccount {
 public:
  static constexpr char avatarPath[] = "/media/avatars/me.img";

  // Installs the account endpoints on `service`; the handlers share the account's state, so this
  // object may go before the service does.
  explicit FakeAccount(FakeService& service, std::string email = "ada@example.org");
  ~FakeAccount();
  FakeAccount(const FakeAccount&) = delete;
  FakeAccount& operator=(const FakeAccount&) = delete;

  struct Avatar {
    std::string contentType;
    std::string bytes;
  };
  // The stored avatar; none when there is none.
  std::optional<Avatar> avatar() const;
  // When set, a request for the avatar's bytes is redirected to this URL (path and query kept).
  void redirectAvatarTo(std::string baseURL);

  struct State;

 private:
  std::shared_ptr<State> state_;
};

}  // namespace orvale::testkit
