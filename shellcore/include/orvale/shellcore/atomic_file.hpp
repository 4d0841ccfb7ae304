#pragma once

#include <filesystem>
#include <functional>
#include <string_view>

namespace orvale::shell {

// Replaces the file's contents so that a reader, or the file after a crash, holds either the old
// contents or the new ones, never a mix: the bytes go to a temporary file in the same folder,
// which gets `mode`, is flushed to disk and is renamed over the target. A symbolic link at the
// target is replaced, not followed. Throws std::system_error on failure; the old file is then
// untouched.
//
// beforeRename is a seam for tests, called with the temporary file's path once it is written.
void writeFileAtomically(const std::filesystem::path& file, std::string_view contents, std::filesystem::perms mode,
                         const std::function<void(const std::filesystem::path&)>& beforeRename = {});

}  // namespace orvale::shell
