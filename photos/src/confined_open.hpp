#pragma once

#include <filesystem>
#include <string_view>

namespace orvale::photos::detail {

// Whether identifier is a relative path of plain names: not empty, not absolute, no ".", ".."
// or empty components, no NUL.
bool isPlainRelativePath(std::string_view identifier);

// Opens root/identifier read-only, refusing every way out of root, symbolic links included.
// Returns the descriptor or -1 with errno set.
int openBeneath(const std::filesystem::path& root, std::string_view identifier, int flags);

}  // namespace orvale::photos::detail
