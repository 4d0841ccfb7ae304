#pragma once

#include <filesystem>
#include <functional>
#include <string_view>

namespace orvale::app {

// Replaces the file's contents so that a reader, or the file after a crash, holds either the old
// contents or the new ones, never a mix: the bytes go to a temporary file in the same folder,
// are flushed to disk, and the temporary file is renamed over the target. The file is readable
// and writable by its owner only. Throws std::system_error on failure; the old file is then
// untouched.
//
// beforeRename is a seam for tests, called with the temporary file's path once it is written.
void writeFileAtomically(const std::filesystem::path& file, std::string_view contents,
                         const std::function<void(const std::filesystem::path&)>& beforeRename = {});

}  // namespace orvale::app
