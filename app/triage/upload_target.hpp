#pragma once

#include <optional>
#include <string>

namespace orvale::app {

// Where an import goes: built from the page's import request, refined by the chosen manuscript.
// The upload pipeline takes it as its target.
struct UploadTarget {
  std::string connectionId;
  std::optional<std::string> itemKey;
  std::optional<std::string> repository;
  std::optional<std::string> shelfmark;

  bool operator==(const UploadTarget&) const = default;
};

}  // namespace orvale::app
