#include <zip.h>

#include <algorithm>
#include <memory>

#include "orvale/api/errors.hpp"
#include "orvale/api/item_keys.hpp"
#include "orvale/api/unicode.hpp"
#include "orvale/zotero/data_directory.hpp"
#include "orvale/zotero/errors.hpp"

namespace orvale::zotero {

namespace fs = std::filesystem;

namespace {

// Whether `path` lies inside `root`, comparing whole components of canonical paths.
bool isInside(const fs::path& path, const fs::path& root) {
  auto [rootEnd, pathIt] = std::mismatch(root.begin(), root.end(), path.begin(), path.end());
  return rootEnd == root.end() && pathIt != path.end();
}

// A symbolic link is kept only when it leads to an existing entry inside `root`.
bool staysInside(const fs::directory_entry& entry, const fs::path& root) {
  std::error_code error;
  if (!entry.is_symlink(error)) return true;
  auto target = fs::canonical(entry.path(), error);
  return !error && isInside(target, fs::canonical(root, error)) && !error;
}

// A folder that is no symbolic link (the key is a single path component, so this is a folder
// directly inside the storage folder, which itself may be a link).
bool isRealFolder(const fs::path& folder) {
  std::error_code error;
  return fs::is_directory(fs::symlink_status(folder, error));
}

}  // namespace

ZoteroDataDirectory::Payload ZoteroDataDirectory::payload(const fs::path& storageDir, const std::string& key,
                                                          const std::string& mainFilename) {
  if (!api::ZoteroItemKey::isValid(key)) return Payload::missing();
  const fs::path folder = storageDir / key;
  // The key folder itself must be a real folder: were it a link, its entries would be checked
  // against wherever it leads rather than against the storage folder.
  if (!isRealFolder(folder)) return Payload::missing();
  struct Entry {
    std::string canonicalName;
    fs::path path;
    bool isFolder;
  };
  std::vector<Entry> entries;
  std::error_code error;
  for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
    const std::string name = it->path().filename().string();
    if (name.starts_with(".zotero") || !staysInside(*it, folder)) continue;
    std::error_code kindError;
    const bool isFolder = !it->is_symlink(kindError) && it->is_directory(kindError);
    entries.push_back({api::unicode::toNFC(name), it->path(), isFolder});
  }
  if (error) entries.clear();
  std::stable_sort(entries.begin(), entries.end(),
                   [](const Entry& a, const Entry& b) { return a.canonicalName < b.canonicalName; });

  if (entries.empty()) return Payload::missing();
  if (entries.size() == 1 && !entries[0].isFolder) return Payload::single(entries[0].path);
  std::vector<fs::path> files;
  for (const auto& entry : entries) files.push_back(entry.path);
  if (entries.size() == 1) return Payload::zip(std::move(files));
  const std::string main = api::unicode::toNFC(mainFilename);
  const bool hasMain =
      std::any_of(entries.begin(), entries.end(), [&](const Entry& e) { return e.canonicalName == main; });
  return hasMain ? Payload::zip(std::move(files)) : Payload::missing();
}

namespace {

[[noreturn]] void throwCancelled() { throw api::NetworkError(api::NetworkErrorCode::cancelled); }

struct ZipArchive {
  zip_t* archive = nullptr;
  std::stop_token stop;
  ~ZipArchive() {
    if (archive) zip_discard(archive);
  }
  [[noreturn]] void fail() const {
    if (stop.stop_requested()) throwCancelled();
    throw ZoteroLocalError::fileSystem(zip_strerror(archive));
  }

  void addFile(const fs::path& file, const std::string& name) {
    zip_source_t* source = zip_source_file(archive, file.c_str(), 0, -1);  // -1: up to the end
    if (!source) fail();
    if (zip_file_add(archive, name.c_str(), source, ZIP_FL_ENC_UTF_8 | ZIP_FL_OVERWRITE) < 0) {
      zip_source_free(source);
      fail();
    }
  }

  // Adds `entry` under `name`: a file as itself, a folder with everything below it. Symbolic
  // links are followed only to files inside `root`; linked folders are never entered.
  void add(const fs::directory_entry& entry, const std::string& name, const fs::path& root) {
    if (stop.stop_requested()) throwCancelled();
    std::error_code error;
    if (!staysInside(entry, root)) return;
    if (entry.is_regular_file(error)) {
      addFile(entry.path(), name);
      return;
    }
    if (entry.is_symlink(error) || !entry.is_directory(error)) return;
    std::vector<fs::directory_entry> children;
    for (fs::directory_iterator it(entry.path(), error), end; !error && it != end; it.increment(error))
      children.push_back(*it);
    if (error) throw ZoteroLocalError::fileSystem(error.message());
    std::sort(children.begin(), children.end(),
              [](const auto& a, const auto& b) { return a.path().filename() < b.path().filename(); });
    for (const auto& child : children) add(child, name + "/" + child.path().filename().string(), root);
  }
};

}  // namespace

fs::path ZoteroDataDirectory::makeZip(const std::vector<fs::path>& files, const std::string& key,
                                      const fs::path& scratch, std::stop_token stop) {
  if (!api::ZoteroItemKey::isValid(key)) throw ZoteroLocalError::transport("unusable attachment key");
  const fs::path archivePath = scratch / (key + ".zip");
  std::error_code ignored;
  fs::remove(archivePath, ignored);

  int code = 0;
  ZipArchive zip;
  zip.stop = stop;
  zip.archive = zip_open(archivePath.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &code);
  if (!zip.archive) {
    zip_error_t error;
    zip_error_init_with_code(&error, code);
    std::string message = zip_error_strerror(&error);
    zip_error_fini(&error);
    throw ZoteroLocalError::fileSystem(message);
  }
  // Writing happens in zip_close; the archiver asks between its steps whether to go on, so a
  // stopped run does not compress gigabytes first.
  zip_register_cancel_callback_with_state(
      zip.archive, [](zip_t*, void* state) { return static_cast<std::stop_token*>(state)->stop_requested() ? 1 : 0; },
      nullptr, &zip.stop);
  for (const auto& file : files) {
    std::error_code error;
    fs::directory_entry entry(file, error);
    if (error) throw ZoteroLocalError::fileSystem(error.message());
    zip.add(entry, file.filename().string(), file.parent_path());
  }
  if (zip_close(zip.archive) != 0) zip.fail();
  zip.archive = nullptr;
  return archivePath;
}

}  // namespace orvale::zotero
