#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "orvale/base/logger.hpp"
#include "orvale/photos/file_identity.hpp"
#include "orvale/photos/photo_edit_store.hpp"

// Keeping edits tied to the originals they were made from.
namespace orvale::photos::detail {

enum class StaleEdit { originalChanged, originalGone };

// Removes the edit held under lock, with a "rotation" log line that says why.
void removeStaleEdit(PhotoEditStore& edits, const PhotoEditStore::EditingLock& lock, StaleEdit why, base::LogSink& log);

// The photograph's edit when it was made from the file whose identity is `original`. An edit
// made from another file counts as none and is removed, unless someone is editing the
// photograph right now (the editor then finds it stale itself). With no identity (the original
// could not be looked at) the edit is neither used nor removed.
std::optional<PhotoEdit> editOfOriginal(PhotoEditStore& edits, const std::string& identifier,
                                        const std::optional<FileIdentity>& original, base::LogSink& log);

// Removes the edits whose originals under root are gone, or are other files now; edits that
// someone is editing, and edits whose originals cannot be looked at, are left alone.
void pruneEdits(const std::filesystem::path& root, PhotoEditStore& edits, base::LogSink& log);

}  // namespace orvale::photos::detail
