/*
 * Keeps photo edits tied to the original files they were made from, by comparing each edit's
 * stored FileIdentity with the file's current one. editOfOriginal checks one photograph when it is
 * looked up, and pruneEdits sweeps every edited identifier under root. Both remove a stale edit
 * only through removeStaleEdit, while holding a lock taken with tryLockForEditing.
 */
#include "edit_upkeep.hpp"

#include <fcntl.h>

#include <cerrno>

#include "confined_open.hpp"
#include "file_identity.hpp"
#include "orvale/base/unique_fd.hpp"
#include "orvale/photos/photo_rotation_service.hpp"

namespace orvale::photos::detail {

void removeStaleEdit(PhotoEditStore& edits, const PhotoEditStore::EditingLock& lock, StaleEdit why,
                     base::LogSink& log) {
  // A failed removal is logged as an error and swallowed, so one bad edit does not stop the
  // caller, such as a prune sweep.
  try {
    edits.remove(lock);
  } catch (const std::exception& error) {
    log.write(base::LogLevel::error, PhotoRotationService::kLogCategory,
              "cannot remove the edit of " + lock.localIdentifier() + ": " + error.what());
    return;
  }
  log.write(base::LogLevel::notice, PhotoRotationService::kLogCategory,
            "removed the edit of " + lock.localIdentifier() + ": its original " +
                (why == StaleEdit::originalGone ? "is gone" : "has changed"));
}

std::optional<PhotoEdit> editOfOriginal(PhotoEditStore& edits, const std::string& identifier,
                                        const std::optional<FileIdentity>& original, base::LogSink& log) {
  auto edit = edits.edit(identifier);
  // With no edit, or no identity to compare it with, nothing is returned and nothing is removed.
  if (!edit || !original) return std::nullopt;
  // This first check reads the edit without taking the lock.
  if (edit->original.describes(*original)) return edit;
  // When the lock is held elsewhere, the edit is left to its holder and none is returned.
  if (auto lock = edits.tryLockForEditing(identifier)) {
    // Read again under the lock: a rotation may have made a new edit of this very file since.
    auto again = edits.edit(identifier);
    if (again && again->original.describes(*original)) return again;
    // Only an edit that is still present and still mismatched is removed.
    if (again) removeStaleEdit(edits, *lock, StaleEdit::originalChanged, log);
  }
  return std::nullopt;
}

void pruneEdits(const std::filesystem::path& root, PhotoEditStore& edits, base::LogSink& log) {
  for (const auto& identifier : edits.editedIdentifiers()) {
    // Edits locked by someone else are skipped on this sweep.
    auto lock = edits.tryLockForEditing(identifier);
    if (!lock) continue;
    const auto edit = edits.edit(identifier);
    // The edit was removed after the list was taken, so there is nothing to prune.
    if (!edit) continue;
    // Looked at without opening it: a FIFO at the path must not be waited on here either.
    base::UniqueFd original(openBeneath(root, identifier, O_PATH));
    if (!original.valid()) {
      // Only a missing path counts as gone; other open failures, such as EACCES, leave the edit in
      // place.
      if (errno == ENOENT || errno == ENOTDIR) removeStaleEdit(edits, *lock, StaleEdit::originalGone, log);
      continue;
    }
    const auto identity = identityOf(original.get());
    // An identity that cannot be read is treated as a changed original, and the edit is removed.
    if (!identity || !edit->original.describes(*identity)) {
      removeStaleEdit(edits, *lock, StaleEdit::originalChanged, log);
    }
  }
}

}  // namespace orvale::photos::detail
