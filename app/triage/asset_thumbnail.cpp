#include "triage/asset_thumbnail.hpp"

#include "triage/asset_cell_model.hpp"

namespace orvale::app {

AssetThumbnail::AssetThumbnail(photos::ThumbnailLoader& loader, TriageEnvironment::OffMainThread offMainThread,
                               std::function<void(const Image&)> onImage)
    : loader_(loader), offMainThread_(std::move(offMainThread)), onImage_(std::move(onImage)) {}

AssetThumbnail::~AssetThumbnail() { stop(); }

void AssetThumbnail::show(const std::string& identifier, double edge, const base::UUID& refreshToken) {
  auto key = AssetCellModel::thumbnailKey(identifier, edge, refreshToken);
  edge_ = edge;
  if (shown_ && key == key_) return;
  stop();
  identifier_ = identifier;
  key_ = std::move(key);
  shown_ = true;
  start();
}

void AssetThumbnail::hide() {
  stop();
  shown_ = false;
}

void AssetThumbnail::reload() {
  if (shown_ && !running_) start();
}

void AssetThumbnail::stop() {
  if (running_) running_->request_stop();
  running_.reset();
}

void AssetThumbnail::start() {
  auto source = std::make_shared<std::stop_source>();
  running_ = source;
  std::weak_ptr<AssetThumbnail*> self = self_;
  offMainThread_([loader = &loader_, identifier = identifier_, edge = edge_, source, self] {
    auto image = loader->loadThumbnail(identifier, edge, source->get_token());
    return std::function<void()>([image = std::move(image), source, self] {
      auto owner = self.lock();
      if (!owner || (*owner)->running_ != source) return;
      (*owner)->running_.reset();
      (*owner)->onImage_(image);
    });
  });
}

}  // namespace orvale::app
