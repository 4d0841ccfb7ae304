#pragma once

#include <functional>
#include <memory>
#include <stop_token>
#include <string>

#include "orvale/base/uuid.hpp"
#include "orvale/photos/rgba_image.hpp"
#include "orvale/photos/thumbnails.hpp"
#include "triage/library_selection_model.hpp"

namespace orvale::app {

// The thumbnail of one grid cell. The grid recycles its cells, so showing stands for the cell
// appearing and hiding for it going away: a load is queued for a worker while the cell shows one
// key, and is stopped when the cell hides or its key changes, so a load still waiting in the
// queue, at the loader's gate or for the memory of its decode makes no decode. A load whose decode
// waits for memory lets its worker go meanwhile. Only a load of the key on show hands its image
// over, on the main thread, with its colours premultiplied (premultipliedThumbnail); the previous
// image stays until then. A load holds the loader until it has left it, so a loader let go of
// while its loads run (a folder chosen meanwhile) goes once the last of them is done. Main thread only.
class AssetThumbnail {
 public:
  using Image = std::shared_ptr<const photos::RGBAImage>;
  // Queues work that may be called off (runOnSharedWorkers' contract).
  using LoadQueue = std::function<void(std::stop_token, std::function<std::function<void()>()>)>;

  AssetThumbnail(std::shared_ptr<photos::ThumbnailLoader> loader, LoadQueue queue,
                 std::function<void(const Image&)> onImage);
  ~AssetThumbnail();
  AssetThumbnail(const AssetThumbnail&) = delete;
  AssetThumbnail& operator=(const AssetThumbnail&) = delete;

  // Starts a load unless this key already shows (a new edge with the same whole part only
  // redraws). No image is an image too: the cell shows its placeholder.
  void show(const std::string& identifier, double edge, const base::UUID& refreshToken);
  void hide();
  // Loads the key on show again, unless a load of it is on its way.
  void reload();

  bool isShown() const { return shown_; }
  bool isLoading() const { return running_ != nullptr; }
  const std::string& key() const { return key_; }

 private:
  void start();
  void stop();

  std::shared_ptr<photos::ThumbnailLoader> loader_;
  LoadQueue queue_;
  std::function<void(const Image&)> onImage_;
  std::string identifier_;
  double edge_ = 0;
  std::string key_;
  bool shown_ = false;
  std::shared_ptr<std::stop_source> running_;
  // Results that come back after this object has gone are dropped.
  std::shared_ptr<AssetThumbnail*> self_ = std::make_shared<AssetThumbnail*>(this);
};

// The image with its colours multiplied by its alpha, the form textures take without a
// conversion at each upload: the image itself when it is opaque, as photographs are; otherwise a
// copy. No image gives none.
AssetThumbnail::Image premultipliedThumbnail(AssetThumbnail::Image image);

}  // namespace orvale::app
