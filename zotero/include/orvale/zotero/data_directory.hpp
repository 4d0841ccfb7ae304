#pragma once

// The Zotero application's data directory and the files of one stored attachment: found on disk,
// archived when there are several, digested and measured for upload.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

namespace orvale::zotero {

struct ZoteroDataDirectory {
  ZoteroDataDirectory() = delete;

  // What to upload for one attachment.
  struct Payload {
    enum class Kind { single, zip, missing };
    Kind kind = Kind::missing;
    std::vector<std::filesystem::path> files;  // one for single, the sorted entries for zip

    static Payload single(std::filesystem::path file) { return {Kind::single, {std::move(file)}}; }
    static Payload zip(std::vector<std::filesystem::path> files) { return {Kind::zip, std::move(files)}; }
    static Payload missing() { return {Kind::missing, {}}; }
    bool operator==(const Payload&) const = default;
  };

  // ~/Zotero when it holds "storage" (the profiles are then not read), then the Flatpak default
  // ~/.var/app/org.zotero.Zotero/Zotero likewise; otherwise the first profile in ~/.zotero/zotero/,
  // then in the Flatpak profiles folder, whose "prefs.js" names a data directory that exists (a
  // relative one taken relative to that profile's folder). None when there is no such folder.
  static std::optional<std::filesystem::path> locate(const std::filesystem::path& home);

  // The "extensions.zotero.dataDir" path of a "prefs.js" text: the fourth non-empty piece of the
  // first such line split at double quotes, doubled backslashes made single. A relative path is
  // returned as it is written.
  static std::optional<std::filesystem::path> dataDir(std::string_view prefs);

  // The entries of storageDir/key other than ".zotero…" ones, sorted by their canonical
  // (NFC) names: none is missing, one file is single, several are zip when one of them is the
  // main file (canonically equal names match), otherwise missing. A folder whose only entry is a
  // sub-folder is zip. Symbolic links that lead out of the folder are left out, and a key that is
  // not an item key, or a key folder that is a symbolic link or no folder, gives missing.
  static Payload payload(const std::filesystem::path& storageDir, const std::string& key,
                         const std::string& mainFilename);

  // Archives `files` into scratch/key.zip (replacing one already there): files under their bare
  // names, sub-folders with their paths below them, UTF-8 names, no extra fields; symbolic links
  // leading out of their folder are left out. Reading and writing failures are
  // ZoteroLocalError::fileSystem, a key that is not an item key is ZoteroLocalError::transport,
  // and a stop requested before or while archiving is api::NetworkError (cancelled).
  static std::filesystem::path makeZip(const std::vector<std::filesystem::path>& files, const std::string& key,
                                       const std::filesystem::path& scratch, std::stop_token stop = {});

  // 32 lower-case hexadecimal digits; throws std::system_error when the file cannot be read, and
  // api::NetworkError (cancelled) when `stop` is requested before the file was read to its end.
  static std::string md5(const std::filesystem::path& file, std::stop_token stop = {});
  // The size in bytes; 0 when it cannot be read or is no regular file.
  static std::int64_t fileSize(const std::filesystem::path& file);
};

}  // namespace orvale::zotero
