/*
 * Creates folders that only this user can enter. ensurePrivateFolder creates each missing folder
 * along the path, then checks the final one with lstat; makePrivateTemporaryFolder has mkdtemp
 * make a new folder with a random name. Every failure throws PhotoLibraryChangeError with the
 * errno.
 */
#include "private_folder.hpp"

#include <glib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "orvale/photos/errors.hpp"

namespace orvale::photos::detail {
namespace {

[[noreturn]] void fail(const std::string& what, const std::filesystem::path& folder, int error) {
  throw PhotoLibraryChangeError(what + " " + folder.string(), std::error_code(error, std::generic_category()));
}

}  // namespace

void ensurePrivateFolder(const std::filesystem::path& folder) {
  std::filesystem::path built;
  // Each prefix of the path is created in turn, so missing parents come first. An EEXIST is
  // accepted, and folders that already existed keep their own modes.
  for (const auto& part : folder) {
    built /= part;
    if (::mkdir(built.c_str(), 0700) != 0 && errno != EEXIST) fail("Cannot create the folder", built, errno);
  }
  struct stat st {};
  // lstat does not follow a link, so a link to a directory fails the S_ISDIR test below.
  if (::lstat(folder.c_str(), &st) != 0) fail("Cannot inspect the folder", folder, errno);
  if (!S_ISDIR(st.st_mode)) fail("Not a private folder (not a directory):", folder, ENOTDIR);
  if (st.st_uid != ::geteuid()) fail("Not a private folder (owned by another user):", folder, EPERM);
  // Any group or other permission bit refuses the folder.
  if ((st.st_mode & 0077) != 0) fail("Not a private folder (open to other users):", folder, EPERM);
}

std::filesystem::path makePrivateTemporaryFolder(const std::string& prefix) {
  std::string pattern = (std::filesystem::path(g_get_tmp_dir()) / (prefix + "XXXXXX")).string();
  // mkdtemp replaces the XXXXXX in place, so it needs a writable buffer ending in NUL.
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back('\0');
  if (!::mkdtemp(buffer.data())) fail("Cannot create a private folder like", pattern, errno);
  return std::filesystem::path(buffer.data());
}

}  // namespace orvale::photos::detail
