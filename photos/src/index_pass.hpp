#pragma once

#include <filesystem>
#include <functional>
#include <stop_token>

#include "orvale/base/logger.hpp"
#include "orvale/photos/metadata_index.hpp"
#include "orvale/photos/photo_library.hpp"

namespace orvale::photos::detail {

inline constexpr std::string_view kIndexLogCategory = "photoindex";

// One pass: walk the root, read the new and changed files on `threads` threads, drop what is
// gone, and store the outcome in one transaction. Files that cannot be used are logged once,
// when first seen in their present state.
RefreshStats runIndexPass(MetadataIndex& index, const std::filesystem::path& root, base::LogSink& log, unsigned threads,
                          const std::function<void(const std::filesystem::path&)>& onDirectory,
                          std::stop_token stop);

}  // namespace orvale::photos::detail
