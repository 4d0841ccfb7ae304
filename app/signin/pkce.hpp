#pragma once

#include <string>
#include <string_view>

namespace orvale::app {

// base64url without padding (RFC 4648 section 5).
std::string base64URL(std::string_view bytes);

// 32 bytes from the system's secure random generator, base64url without padding: always 43
// characters. The sign-in's state value and its PKCE verifier are made this way.
std::string randomToken();

// The S256 code challenge of a PKCE verifier (RFC 7636): base64url of SHA-256 of its UTF-8 bytes.
std::string codeChallenge(std::string_view verifier);

}  // namespace orvale::app
