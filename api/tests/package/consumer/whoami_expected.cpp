// The same question from a C++23 program that reports through std::expected: the package's flags
// must leave a caller's newer standard as it is. Built with -Wall -Wextra -Werror, it also fills
// the public value types as callers do, each with only the fields it cares about: a field without
// a default would stop the build with "missing initializer" (value_defaults_check.py holds every
// public value type to the same rule).
// Usage: whoami_expected <base URL> <access token>

#include <expected>
#include <iostream>
#include <optional>
#include <string>

#include <orvale/api/annotations.hpp>
#include <orvale/api/captures.hpp>
#include <orvale/api/client.hpp>
#include <orvale/api/http.hpp>
#include <orvale/api/library_collections.hpp>
#include <orvale/api/reference_import.hpp>

// A check the preprocessor makes, so that a look at a line's flags alone sees a standard they
// replaced.
#if __cplusplus <= 202002L
#error "built as C++20 or older, not as the C++23 the caller asked for"
#endif

namespace api = orvale::api;

api::LibraryCollection collection() { return {.key = "A", .name = "beta"}; }
api::LibraryCollection nested() { return {.key = "B", .parentKey = "A"}; }
api::AnnotationDraftIn draft() { return {.text = "quoted", .colour = "yellow"}; }
api::CaptureFileIn file() { return {.sha256 = "00", .filename = "f1r.jpg"}; }
api::CaptureTarget target() { return {.kind = "manuscript", .itemKey = "K"}; }
api::CaptureBatchBody batch() { return {.shelfmark = "MS 1", .files = {file()}}; }
api::CaptureVerdict verdict() { return {.status = "duplicate"}; }
api::HTTPRequest request() { return {.url = "https://example.org/api/me", .body = "{}"}; }
api::ImportSaveOptions save() { return {.identifier = "10.1000/1", .resolvePdf = true}; }

static std::expected<std::string, std::string> signedInEmail(const std::string& base, const std::string& token) {
  api::OrvaleClient client(base, api::OrvaleClientSurface::macos,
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
