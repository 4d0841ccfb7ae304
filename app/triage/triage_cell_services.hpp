#pragma once

#include <memory>
#include <stop_token>
#include <string>

#include "orvale/photos/photo_rotation_service.hpp"
#include "orvale/photos/thumbnails.hpp"
#include "platform/background.hpp"
#include "triage/asset_thumbnail.hpp"
#include "triage/library_selection_model.hpp"

namespace orvale::app {

// What the grid's cells reach besides the model: the app's thumbnail loader and rotation
// service, the worker hop for rotations and the queue for thumbnail loads. Every load and rotation
// in flight holds the loader and the service until it ends, also when the grid has gone (a folder
// chosen meanwhile lets go of both). `quit` is requested when the application quits: a rotation's
// decode then ends. Main thread only.
class TriageCellServices {
 public:
  TriageCellServices(std::shared_ptr<LibrarySelectionModel> model, std::shared_ptr<photos::ThumbnailLoader> thumbnails,
                     std::shared_ptr<photos::PhotoRotationService> rotation, std::stop_token quit = {},
                     TriageEnvironment::OffMainThread offMainThread = runOffMainThread,
                     AssetThumbnail::LoadQueue loadQueue = runOnSharedWorkers);

  LibrarySelectionModel& model() const { return *model_; }
  photos::ThumbnailLoader& thumbnails() const { return *thumbnails_; }
  std::unique_ptr<AssetThumbnail> makeThumbnail(std::function<void(const AssetThumbnail::Image&)> onImage) const;

  // After a rotation attempt: the photograph's cached thumbnails go and the model gets a new
  // refresh token, so every cell on show loads its thumbnail again.
  void onRotated(const std::string& identifier) const;

  // Turns the photograph a quarter clockwise off the main thread. Then, on it, whether or not that
  // worked: a failure goes to the status line (not one that quit caused), onRotated runs, and the
  // cell's thumbnail (when it still exists) loads again. Runs to its end even when the grid has
  // gone meanwhile.
  void rotate(const std::string& identifier, std::weak_ptr<AssetThumbnail> cell) const;

 private:
  std::shared_ptr<LibrarySelectionModel> model_;
  std::shared_ptr<photos::ThumbnailLoader> thumbnails_;
  std::shared_ptr<photos::PhotoRotationService> rotation_;
  std::stop_token quit_;
  TriageEnvironment::OffMainThread offMainThread_;
  AssetThumbnail::LoadQueue loadQueue_;
};

}  // namespace orvale::app
