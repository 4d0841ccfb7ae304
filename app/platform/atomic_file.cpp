#include "platform/atomic_file.hpp"

#include "orvale/shellcore/atomic_file.hpp"

namespace orvale::app {

void writeFileAtomically(const std::filesystem::path& file, std::string_view contents,
                         const std::function<void(const std::filesystem::path&)>& beforeRename) {
  // Settings and records are the user's own: readable by nobody else.
  shell::writeFileAtomically(file, contents, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write,
                             beforeRename);
}

}  // namespace orvale::app
