#include "platform/settings_store.hpp"

#include <fcntl.h>
#include <glib.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <system_error>

#include "orvale/base/atomic_file.hpp"
#include "orvale/base/fd_io.hpp"
#include "orvale/base/unique_fd.hpp"

namespace orvale::app {

namespace {

using Json = nlohmann::ordered_json;

// Keys the store does not understand (a later version's, say) are kept as they are.
Json readObject(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return Json::object();
  std::stringstream text;
  text << in.rdbuf();
  Json parsed = Json::parse(text.str(), nullptr, /*allow_exceptions=*/false);
  return parsed.is_object() ? parsed : Json::object();
}

// For a change: the file's object, or an empty one when there is no file or its bytes are no
// object. A file that cannot be read just now throws: written from an empty reading, it would
// lose every other setting.
Json readObjectToChange(const std::filesystem::path& file) {
  base::UniqueFd fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd.valid()) {
    if (errno == ENOENT) return Json::object();
    throw SettingsWriteError(errno, std::generic_category(), "Could not read " + file.string());
  }
  std::string text;
  if (int error = base::readAll(fd.get(), text))
    throw SettingsWriteError(error, std::generic_category(), "Could not read " + file.string());
  Json parsed = Json::parse(text, nullptr, /*allow_exceptions=*/false);
  return parsed.is_object() ? parsed : Json::object();
}

std::optional<SettingsStore::Value> valueOf(const Json& object, std::string_view key) {
  auto it = object.find(key);
  if (it == object.end()) return std::nullopt;
  if (it->is_boolean()) return it->get<bool>();
  if (it->is_string()) return it->get<std::string>();
  return std::nullopt;
}

// Held while a writer reads, changes and replaces the file. flock locks belong to the open
// file, so two threads of this process exclude each other just as two processes do.
class WriterLock {
 public:
  explicit WriterLock(const std::filesystem::path& file) {
    const std::filesystem::path folder = file.parent_path();
    if (!folder.empty() && g_mkdir_with_parents(folder.c_str(), 0700) != 0)
      throw SettingsWriteError(errno, std::generic_category(), "Could not create " + folder.string());
    const std::string lockPath = file.string() + ".lock";
    fd_ = base::UniqueFd(::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
    if (!fd_.valid()) throw SettingsWriteError(errno, std::generic_category(), "Could not open " + lockPath);
    while (::flock(fd_.get(), LOCK_EX) != 0) {
      if (errno != EINTR) throw SettingsWriteError(errno, std::generic_category(), "Could not lock " + lockPath);
    }
  }

 private:
  base::UniqueFd fd_;
};

}  // namespace

SettingsStore::SettingsStore(std::filesystem::path file) : file_(std::move(file)) {}

std::filesystem::path SettingsStore::defaultFile() {
  return std::filesystem::path(g_get_user_config_dir()) / "orvale" / "settings.json";
}

SettingsStore& SettingsStore::standard() {
  static SettingsStore store(defaultFile());
  return store;
}

std::optional<SettingsStore::Value> SettingsStore::value(std::string_view key) const {
  // Files are only ever replaced whole, so a reader needs no lock.
  return valueOf(readObject(file_), key);
}

std::optional<std::string> SettingsStore::string(std::string_view key) const {
  auto found = value(key);
  if (!found || !std::holds_alternative<std::string>(*found)) return std::nullopt;
  return std::get<std::string>(std::move(*found));
}

std::optional<bool> SettingsStore::boolean(std::string_view key) const {
  auto found = value(key);
  if (!found || !std::holds_alternative<bool>(*found)) return std::nullopt;
  return std::get<bool>(*found);
}

void SettingsStore::set(std::string_view key, Value value) {
  update(key, [&](const std::optional<Value>&) { return std::optional<Value>(std::move(value)); });
}

void SettingsStore::remove(std::string_view key) {
  update(key, [](const std::optional<Value>&) { return std::optional<Value>(); });
}

std::optional<SettingsStore::Value> SettingsStore::update(std::string_view key, const Change& change) {
  WriterLock lock(file_);
  Json object = readObjectToChange(file_);
  std::optional<Value> next = change(valueOf(object, key));
  if (!next) {
    object.erase(std::string(key));
  } else if (std::holds_alternative<bool>(*next)) {
    object[std::string(key)] = std::get<bool>(*next);
  } else {
    object[std::string(key)] = std::get<std::string>(*next);
  }
  try {
    base::writeFileAtomically(file_, object.dump(2) + "\n", kFileMode);
  } catch (const std::system_error& e) {
    throw SettingsWriteError(e.code(), "Could not write " + file_.string());
  }
  return next;
}

}  // namespace orvale::app
