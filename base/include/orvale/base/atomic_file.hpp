#pragma once

#include <sys/types.h>

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

namespace orvale::base {

// A new file in a folder, written under a temporary name and put in place with one rename, so
// that a reader, or the folder after a crash, sees either no file (or the file it replaces) or
// the whole new one. Dropped before it is put in place, it removes what it wrote.
//
// Works on an open directory descriptor, which must outlive it, so that a folder reached safely
// (without following links, say) stays the folder written into. Each step returns 0, or the
// errno of its failure.
class AtomicFile {
 public:
  // Nothing is created until open().
  AtomicFile(int folder, std::string temporaryName) : folder_(folder), temporaryName_(std::move(temporaryName)) {}
  AtomicFile(const AtomicFile&) = delete;
  AtomicFile& operator=(const AtomicFile&) = delete;
  ~AtomicFile();

  // Creates the temporary file for writing with `mode` (less the umask); never over an existing
  // file and never through a symbolic link.
  [[nodiscard]] int open(mode_t mode);
  int fd() const { return fd_; }
  const std::string& temporaryName() const { return temporaryName_; }

  [[nodiscard]] int write(std::string_view bytes);
  // Flushes the file to disk and closes it.
  [[nodiscard]] int finish();

  // Renames the file over `name`, replacing whatever is there (a symbolic link is replaced, not
  // followed).
  [[nodiscard]] int replace(std::string_view name);
  // Puts the file in place as `name` only when nothing is there yet: EEXIST when something is.
  [[nodiscard]] int placeNew(std::string_view name);

 private:
  int folder_;
  std::string temporaryName_;
  int fd_ = -1;
  bool created_ = false;
};

// Replaces the file's contents atomically as AtomicFile does: a hidden temporary file beside it
// ("." + its name + "." + random digits) gets the bytes and exactly `mode`, is flushed to disk
// and is renamed over the target; the folder is then flushed too. Throws std::system_error on
// failure; the old file is then untouched.
//
// beforeRename is a seam for tests, called with the temporary file's path once it is written.
void writeFileAtomically(const std::filesystem::path& file, std::string_view contents, std::filesystem::perms mode,
                         const std::function<void(const std::filesystem::path&)>& beforeRename = {});

}  // namespace orvale::base
