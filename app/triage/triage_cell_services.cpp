#include "triage/triage_cell_services.hpp"

namespace orvale::app {

TriageCellServices::TriageCellServices(std::shared_ptr<LibrarySelectionModel> model,
                                       std::shared_ptr<photos::ThumbnailLoader> thumbnails,
                                       std::shared_ptr<photos::PhotoRotationService> rotation, std::stop_token quit,
                                       TriageEnvironment::OffMainThread offMainThread,
                                       AssetThumbnail::LoadQueue loadQueue)
    : model_(std::move(model)),
      thumbnails_(std::move(thumbnails)),
      rotation_(std::move(rotation)),
      quit_(std::move(quit)),
      offMainThread_(std::move(offMainThread)),
      loadQueue_(std::move(loadQueue)) {}

std::unique_ptr<AssetThumbnail> TriageCellServices::makeThumbnail(
    std::function<void(const AssetThumbnail::Image&)> onImage) const {
  return std::make_unique<AssetThumbnail>(thumbnails_, loadQueue_, std::move(onImage));
}

void TriageCellServices::onRotated(const std::string& identifier) const {
  thumbnails_->invalidateThumbnailCache(identifier);
  model_->setThumbnailRefreshToken(base::UUID::random());
}

void TriageCellServices::rotate(const std::string& identifier, std::weak_ptr<AssetThumbnail> cell) const {
  // The copy keeps the model, the service and the loader alive for the whole rotation.
  auto self = std::make_shared<TriageCellServices>(*this);
  offMainThread_([self, identifier, cell = std::move(cell)] {
    bool failed = false;
    try {
      self->rotation_->rotate(identifier, 1, self->quit_);
    } catch (...) {
      // The service has logged the cause; its errors carry no sentence for the user. The user's
      // own Quit is no failure of the photograph.
      failed = !self->quit_.stop_requested();
    }
    return std::function<void()>([self, identifier, cell, failed] {
      if (failed) self->model_->reportRotationFailure();
      self->onRotated(identifier);
      if (auto thumbnail = cell.lock()) thumbnail->reload();
    });
  });
}

}  // namespace orvale::app
