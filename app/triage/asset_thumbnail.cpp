/*
 * Runs one cell's thumbnail load from request to hand-over. show builds the key, returns early
 * when the same key already shows, and otherwise stops the running load and starts a new one;
 * start gives the queue a job that calls the loader, whose callback premultiplies the image and
 * posts it to the main thread. There the image is accepted only if the owner still lives and its
 * running_ is that load's own stop_source, so stop(), which requests a stop and drops running_,
 * turns any late result into a no-op.
 */
#include "triage/asset_thumbnail.hpp"

#include "platform/main_thread.hpp"
#include "triage/asset_cell_model.hpp"

namespace orvale::app {

AssetThumbnail::AssetThumbnail(std::shared_ptr<photos::ThumbnailLoader> loader, LoadQueue queue,
                               std::function<void(const Image&)> onImage)
    : loader_(std::move(loader)), queue_(std::move(queue)), onImage_(std::move(onImage)) {}

AssetThumbnail::~AssetThumbnail() { stop(); }

void AssetThumbnail::show(const std::string& identifier, double edge, const base::UUID& refreshToken) {
  auto key = AssetCellModel::thumbnailKey(identifier, edge, refreshToken);
  // Kept even when the key is unchanged, so the next start loads at the latest fractional edge.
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
  queue_(source->get_token(), [loader = loader_, identifier = identifier_, edge = edge_, source, self] {
    // A decode that must wait for memory hands its picture over from the loader later, so this
    // worker goes on to the next cell's load meanwhile.
    loader->loadThumbnail(identifier, edge, source->get_token(), [source, self](Image image) {
      // The premultiplied copy is made before posting, so the main thread only receives the
      // finished image.
      postToMainThread([image = premultipliedThumbnail(std::move(image)), source, self] {
        auto owner = self.lock();
        // A newer load has replaced running_, or stop() has cleared it; either way this result is
        // stale.
        if (!owner || (*owner)->running_ != source) return;
        (*owner)->running_.reset();
        (*owner)->onImage_(image);
      });
    });
    return std::function<void()>();
  });
}

AssetThumbnail::Image premultipliedThumbnail(AssetThumbnail::Image image) {
  if (!image) return image;
  const auto& pixels = image->pixels;
  bool opaque = true;
  // Alpha sits at every fourth byte starting at index 3; empty pixels count as opaque.
  for (std::size_t i = 3; i < pixels.size(); i += 4) opaque &= pixels[i] == 255;
  if (opaque) return image;
  auto premultiplied = std::make_shared<photos::RGBAImage>(*image);
  auto& out = premultiplied->pixels;
  for (std::size_t i = 0; i + 3 < out.size(); i += 4) {
    const unsigned alpha = out[i + 3];
    // Rounds to nearest: a channel of 100 with alpha 128 gives (12800 + 127) / 255 = 50.
    for (std::size_t c = i; c < i + 3; ++c) out[c] = static_cast<std::uint8_t>((out[c] * alpha + 127) / 255);
  }
  return premultiplied;
}

}  // namespace orvale::app
