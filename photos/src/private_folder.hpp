#pragma once

#include <filesystem>

namespace orvale::photos::detail {

// Creates folder (and missing parents) with mode 0700 when absent, then insists that it is a real
// directory (not a link), owned by this user and closed to everyone else. Throws
// PhotoLibraryChangeError.
void ensurePrivateFolder(const std::filesystem::path& folder);

// A new private folder under the user's temporary directory, named prefix + random suffix.
std::filesystem::path makePrivateTemporaryFolder(const std::string& prefix);

}  // namespace orvale::photos::detail
