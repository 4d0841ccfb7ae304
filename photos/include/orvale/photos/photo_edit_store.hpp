#pragma once

#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <unordered_set>
#include <vector>

#include "orvale/base/unique_fd.hpp"
#include "orvale/photos/file_identity.hpp"

namespace orvale::photos {

// What an edit stores about itself, so that the editor that made it can take it up again: a
// format that names the editor, the format's version and the editor's own bytes.
struct AdjustmentData {
  std::string formatIdentifier;
  std::string formatVersion;
  std::vector<std::uint8_t> data;
  bool operator==(const AdjustmentData&) const = default;
};

// The current edit of one photograph: its adjustment data, the rendered image that the library
// hands out as the photograph's current version, and the identity of the original file it was
// made from. An edit whose original is no longer that file belongs to no photograph.
struct PhotoEdit {
  AdjustmentData adjustmentData;
  std::filesystem::path renderedFile;
  std::string renderedContentType;
  FileIdentity original;
  bool operator==(const PhotoEdit&) const = default;
};

// The edits of one library's photographs, kept apart from the photographs themselves (which are
// never written): one private folder per photograph under the store's folder, holding the
// adjustment record and the rendered image it names. A record is replaced in one rename, so a
// reader sees the previous edit or the next, never a mix. The library owns its store and hands
// out current versions through it (FolderPhotoLibrary::openCurrentVersion); the store itself
// does not judge whether an edit still belongs to the file at its photograph's path.
//
// Reads may run on any thread at any time. An editor holds the photograph's EditingLock from
// reading the current edit to committing the next, so that edits of one photograph follow one
// another instead of both starting from the same state; removing an edit takes it too.
class PhotoEditStore final {
 public:
  class EditingLock {
   public:
    EditingLock(EditingLock&& other) noexcept
        : store_(other.store_), localIdentifier_(std::move(other.localIdentifier_)) {
      other.store_ = nullptr;
    }
    EditingLock& operator=(EditingLock&&) = delete;
    ~EditingLock();

    const std::string& localIdentifier() const { return localIdentifier_; }

   private:
    friend class PhotoEditStore;
    EditingLock(PhotoEditStore* store, std::string localIdentifier)
        : store_(store), localIdentifier_(std::move(localIdentifier)) {}
    PhotoEditStore* store_;
    std::string localIdentifier_;
  };

  // The commit's steps, in order; a step that fails leaves the previous edit in place.
  enum class CommitStep { syncRendered, publishRendered, writeAdjustment, replaceAdjustment };

  struct Options {
    // See defaultPhotoEditsFolder() (used when empty). Several libraries may share it.
    std::filesystem::path folder = {};
    // Called before each commit step; a throw fails the commit at that step. For tests.
    std::function<void(CommitStep)> beforeCommitStep = {};
    // Called when a reader has read a record, before it opens the file the record names. For
    // tests.
    std::function<void(const std::string& localIdentifier)> afterReadingRecord = {};
    // Called as removeAbandonedOutputs comes to a photograph's folder, with the folder's name. For
    // tests.
    std::function<void(const std::string& folder)> beforeSweepingFolder = {};
  };

  // A rendered image on its way to becoming a photograph's current version. The renderer writes
  // it at renderedContentURL(), a pending file the output holds locked while it lives, so that an
  // opening in this program or another sharing the folder tells it from one a killed program left
  // (removeAbandonedOutputs). commit() publishes it. Dropped uncommitted, it removes its file, and
  // the photograph's folder when that is left empty.
  class Output {
   public:
    Output(Output&& other) noexcept;
    Output& operator=(Output&&) = delete;
    ~Output();

    const std::string& localIdentifier() const { return localIdentifier_; }
    const std::string& contentType() const { return contentType_; }
    const std::filesystem::path& renderedContentURL() const { return pending_; }

   private:
    friend class PhotoEditStore;
    Output(std::string localIdentifier, std::string contentType, std::filesystem::path pending, base::UniqueFd held);
    std::string localIdentifier_;
    std::string contentType_;
    std::filesystem::path pending_;  // empty once published
    std::filesystem::path folder_;   // the photograph's
    base::UniqueFd held_;            // the pending file, locked
    bool committed_ = false;
  };

  // The edits of the photographs of the library at libraryRoot.
  PhotoEditStore(Options options, const std::filesystem::path& libraryRoot);
  PhotoEditStore(const PhotoEditStore&) = delete;
  PhotoEditStore& operator=(const PhotoEditStore&) = delete;

  // Waits until no one else edits the photograph; held until the lock goes away.
  EditingLock lockForEditing(const std::string& localIdentifier);
  // The lock when no one else edits the photograph now; none otherwise.
  std::optional<EditingLock> tryLockForEditing(const std::string& localIdentifier);

  const std::filesystem::path& folder() const { return options_.folder; }

  // The photograph's edit as recorded; none when it has none (or its record is unreadable, which
  // the next edit replaces).
  std::optional<PhotoEdit> edit(const std::string& localIdentifier) const;

  // The identifiers of this library's photographs that have a record.
  std::vector<std::string> editedIdentifiers() const;

  // Removes the photograph's edit, record and rendered image; held under its lock.
  void remove(const EditingLock& lock);

  // A place to render a new version of the photograph in contentType (a type with a preferred
  // extension), its pending file made. Throws PhotoLibraryChangeError when the photograph's folder
  // or the file cannot be made.
  Output makeOutput(const std::string& localIdentifier, const std::string& contentType);

  // Removes what rotations left when their program ended before they did (a kill, a crash, a power
  // cut): pending files no output holds, which can be as large as an edit, in the folders of every
  // library sharing the store's folder, and photographs' folders left empty. A committed edit is
  // never touched. Ends early at the stop.
  void removeAbandonedOutputs(std::stop_token stop = {}) const;

  // Makes the output's file the photograph's current version and adjustment the adjustment
  // data of its edit, made from the original file with the identity `original`: the file is
  // synced and moved into place, then the record is replaced atomically, then the previous
  // rendered file is removed. Throws PhotoLibraryChangeError (or what beforeCommitStep throws);
  // the previous edit stays as it was.
  void commit(Output& output, const AdjustmentData& adjustment, const FileIdentity& original);

 private:
  std::filesystem::path assetFolder(const std::string& localIdentifier) const;

  Options options_;
  std::string libraryRoot_;
  std::mutex editingMutex_;
  std::condition_variable editingReleased_;
  std::unordered_set<std::string> editing_;
};

// $XDG_DATA_HOME/orvale/photo-edits
std::filesystem::path defaultPhotoEditsFolder();

}  // namespace orvale::photos
