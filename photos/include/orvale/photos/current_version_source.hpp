#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace orvale::photos {

// Where the current version of an edited photograph is kept. The edit store implements it; the
// export asks it before reading a photograph and sends the rendered file when there is one.
class CurrentVersionSource {
 public:
  virtual ~CurrentVersionSource() = default;
  // The rendered current version of the asset, or none when it has no edits (then its
  // original file is the current version). Must be safe to call from any thread.
  virtual std::optional<std::filesystem::path> renderedVersion(const std::string& localIdentifier) = 0;
};

}  // namespace orvale::photos
