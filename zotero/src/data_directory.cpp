/*
 * Finds the Zotero data directory under a home folder, reads the data-directory setting out of a
 * profile's "prefs.js", and digests and measures attachment files for upload. locate() tries two
 * fixed folders first, then walks the profile folders: each "prefs.js" goes through readPrefs()
 * and dataDir(), and a relative result is resolved against its profile before it is tested for
 * existence. md5() wraps the base digest so that a read cut short by a stop request surfaces as a
 * cancellation rather than a file error.
 */
#include "orvale/zotero/data_directory.hpp"

#include <fstream>
#include <sstream>
#include <system_error>

#include "orvale/api/errors.hpp"
#include "orvale/base/md5.hpp"

namespace orvale::zotero {

namespace fs = std::filesystem;

namespace {

// A file that cannot be opened, or whose read hits a stream error, gives none, so locate() skips
// that profile instead of failing.
std::optional<std::string> readPrefs(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream text;
  text << in.rdbuf();
  if (in.bad()) return std::nullopt;
  return text.str();
}

// symlink_status does not follow links, so a dangling link still counts as present; a status error
// leaves the status unknown, which gives false.
bool entryExists(const fs::path& path) {
  std::error_code error;
  return fs::exists(fs::symlink_status(path, error));
}

}  // namespace

std::optional<fs::path> ZoteroDataDirectory::locate(const fs::path& home) {
  // Zotero's default folder, then the default of a Flatpak Zotero that may not see the home folder.
  for (const fs::path& standard : {home / "Zotero", home / ".var/app/org.zotero.Zotero/Zotero"})
    if (entryExists(standard / "storage")) return standard;
  // A profiles folder that is missing or cannot be listed sets `error`, and its loop simply does
  // not run. "First" means first in directory listing order, which the filesystem decides.
  for (const fs::path& profiles : {home / ".zotero" / "zotero", home / ".var/app/org.zotero.Zotero/.zotero/zotero"}) {
    std::error_code error;
    for (fs::directory_iterator it(profiles, error), end; !error && it != end; it.increment(error)) {
      auto prefs = readPrefs(it->path() / "prefs.js");
      if (!prefs) continue;
      auto directory = dataDir(*prefs);
      // A relative path belongs to the profile that names it, never to this process's folder.
      if (directory && directory->is_relative()) directory = it->path() / *directory;
      if (directory && entryExists(*directory)) return directory;
    }
  }
  return std::nullopt;
}

// Example: the line user_pref("extensions.zotero.dataDir", "/home/a/Zotero"); splits into
// user_pref(, extensions.zotero.dataDir, ", ", /home/a/Zotero and ");", so pieces[3] is
// /home/a/Zotero. A matching line with fewer than four pieces is skipped, and the next one is
// tried.
std::optional<fs::path> ZoteroDataDirectory::dataDir(std::string_view prefs) {
  std::size_t lineStart = 0;
  // `<=` lets a last line with no trailing newline be read; after a final newline, one empty line
  // is checked and lineStart then passes size().
  while (lineStart <= prefs.size()) {
    std::size_t lineEnd = std::min(prefs.find('\n', lineStart), prefs.size());
    std::string_view line = prefs.substr(lineStart, lineEnd - lineStart);
    lineStart = lineEnd + 1;
    if (line.find("extensions.zotero.dataDir") == std::string_view::npos) continue;
    std::vector<std::string_view> pieces;
    for (std::size_t start = 0; start <= line.size();) {
      std::size_t end = std::min(line.find('"', start), line.size());
      if (end > start) pieces.push_back(line.substr(start, end - start));
      start = end + 1;
    }
    if (pieces.size() < 4) continue;
    std::string value;
    std::string_view raw = pieces[3];
    for (std::size_t i = 0; i < raw.size(); ++i) {
      value.push_back(raw[i]);
      // Only a doubled backslash collapses: C:\\Zotero becomes C:\Zotero, while a lone backslash
      // is kept as it is.
      if (raw[i] == '\\' && i + 1 < raw.size() && raw[i + 1] == '\\') ++i;
    }
    return fs::path(value);
  }
  return std::nullopt;
}

std::string ZoteroDataDirectory::md5(const fs::path& file, std::stop_token stop) {
  try {
    return base::md5HexOfFile(file, stop);
  } catch (const std::system_error&) {
    // A system_error raised while a stop is requested is reported as a cancellation; any other one
    // is rethrown unchanged.
    if (stop.stop_requested()) throw api::NetworkError(api::NetworkErrorCode::cancelled);
    throw;
  }
}

std::int64_t ZoteroDataDirectory::fileSize(const fs::path& file) {
  std::error_code error;
  // A directory, a missing file or a status error gives 0 rather than throwing.
  if (!fs::is_regular_file(file, error)) return 0;
  auto size = fs::file_size(file, error);
  return error ? 0 : static_cast<std::int64_t>(size);
}

}  // namespace orvale::zotero
