#include "triage/triage_cell_services.hpp"

namespace orvale::app {

TriageCellServices::TriageCellServices(std::shared_ptr<LibrarySelectionModel> model,
                                       photos::ThumbnailLoader& thumbnails, photos::PhotoRotationService& rotation,
                                       TriageEnvironment::OffMainThread offMainThread,
                                       AssetThumbnail::LoadQueue loadQueue)
    : model_(std::move(model)),
      thumbnails_(thumbnails),
      rotation_(rotation),
      offMainThread_(std::move(offMainThread)),
      loadQueue_(std::move(loadQueue)) {}

std::unique_ptr<AssetThumbnail> TriageCellServices::makeThumbnail(
    std::function<void(const AssetThumbnail::Image&)> onImage) const {
  return std::make_unique<AssetThumbnail>(thumbnails_, loadQueue_, std::move(onImage));
}

void TriageCellServices::onRotated(const std::string& identifier) const {
  thumbnails_.invalidateThumbnailCache(identifier);
  model_->setThumbnailRefreshToken(base::UUID::random());
}

void TriageCellServices::rotate(const std::string& identifier, std::weak_ptr<AssetThumbnail> cell) const {
  // The copy keeps the model and the services' references alive for the whole rotation.
  auto self = std::make_shared<TriageCellServices>(*this);
  offMainThread_([self, identifier, cell = std::move(cell)] {
    bool rotated = true;
    try {
      self->rotation_.rotate(identifier, 1);
    } catch (...) {
      // The service has logged the cause; its errors carry no sentence for the user.
      rotated = false;
    }
    return std::function<void()>([self, identifier, cell, rotated] {
      if (!rotated) self->model_->reportRotationFailure();
      self->onRotated(identifier);
      if (auto thumbnail = cell.lock()) thumbnail->reload();
    });
  });
}

}  // namespace orvale::app
