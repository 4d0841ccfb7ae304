#pragma once

#include <optional>
#include <string>
#include <variant>

namespace orvale::shellcore {

// The page's request to import media for one catalogue target.
struct MediaImportRequest {
  std::string connectionId;               // never empty
  std::optional<std::string> itemKey;     // never empty when present
  std::string targetLabel;                // the page's label of the target; may be empty
  std::optional<std::string> repository;  // never empty when present
  std::optional<std::string> shelfmark;   // never empty when present

  bool operator==(const MediaImportRequest&) const = default;
};

// The project that the page reports as current.
struct NativeProject {
  std::string connectionId;  // never empty when it comes from the parser
  std::string slug;
  std::string name;

  bool operator==(const NativeProject&) const = default;
};

// One parsed page-to-native message.
struct BridgeMessage {
  struct Token {
    std::string accessToken;      // never empty
    double expiresAtEpochMs = 0;  // milliseconds since 1970; 0 when the page gave none
    bool operator==(const Token&) const = default;
  };
  struct SignedOut {
    bool operator==(const SignedOut&) const = default;
  };
  struct RequestSignIn {
    std::string destination;  // the web-app path to show after signing in
    bool operator==(const RequestSignIn&) const = default;
  };
  struct ImportMedia {
    MediaImportRequest request;
    bool operator==(const ImportMedia&) const = default;
  };
  struct ImportZotero {
    std::optional<std::string> connectionId;  // never empty when present
    bool operator==(const ImportZotero&) const = default;
  };
  struct AccountChanged {
    bool operator==(const AccountChanged&) const = default;
  };
  struct ProjectChanged {
    NativeProject project;
    bool operator==(const ProjectChanged&) const = default;
  };
  struct OpenCapture {
    bool operator==(const OpenCapture&) const = default;
  };
  struct Reauthenticate {
    std::string destination;
    bool operator==(const Reauthenticate&) const = default;
  };
  struct OpenDestination {
    std::string kind;                       // never empty
    std::optional<std::string> identifier;  // never empty when present
    bool operator==(const OpenDestination&) const = default;
  };

  using Case = std::variant<Token, SignedOut, RequestSignIn, ImportMedia, ImportZotero, AccountChanged, ProjectChanged,
                            OpenCapture, Reauthenticate, OpenDestination>;
  Case value;

  bool operator==(const BridgeMessage&) const = default;
};

}  // namespace orvale::shellcore
