#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>

#include "orvale/photos/photo_library.hpp"
#include "orvale/photos/rgba_image.hpp"

namespace orvale::photos {

namespace detail {
class DecodeLease;
}

// A decode whose memory is known before it starts: the header is read and the estimate made,
// and the decode runs once that memory is admitted into the process's decode budget. A request
// that must wait for memory waits between the two, holding no thread.
struct MeasuredDecode {
  // What the decode holds while it runs; none to admit when 0.
  std::int64_t bytes = 0;
  // The decode itself, called at most once with the lease the bytes were admitted under (none
  // when 0); none as the decoder's other calls give none. A decode that ends its decoder process
  // takes the lease along, to be given back once that process has ended, and leaves it empty.
  std::function<std::optional<RGBAImage>(std::stop_token, std::optional<detail::DecodeLease>&)> decode;
};

// Decodes the pictures that thumbnails and the full-size view show. Implementations are called
// from several threads at once. A throw counts as "no picture" for that asset alone.
class ImageDecoder {
 public:
  virtual ~ImageDecoder() = default;
  // The asset scaled to fill a pixelEdge square (its centre kept), upright; none when the
  // asset is unknown, cannot be decoded whole (no grey remainder for a file cut short), claims
  // more pixels than any decode may have, or stop was requested.
  virtual std::optional<RGBAImage> thumbnail(const std::string& identifier, int64_t pixelEdge,
                                             std::stop_token stop) = 0;
  // thumbnail() in its two halves; none when the header already gives no picture. By default
  // nothing is measured and the decode is thumbnail().
  virtual std::optional<MeasuredDecode> measureThumbnail(const std::string& identifier, int64_t pixelEdge,
                                                         std::stop_token stop);
  // The asset at its own size, upright, shrunk on load when its longer side exceeds what a
  // screen shows (8192 pixels); none as above.
  virtual std::optional<RGBAImage> fullImage(const std::string& identifier, std::stop_token stop) = 0;
};

// Decodes the library's assets in their current version (FolderPhotoLibrary::openCurrentVersion:
// the rendered edit of an edited photograph, else the file itself); photographs through libvips
// (shrink-on-load), videos from their first frame. Files are opened through the library, so
// identifiers cannot lead out of its root. The library must outlive the decoder.
// Starts the decoder processes in the background, ahead of the first decode: the program calls it
// as it starts, so that the first thumbnails of its first window do not wait for them, and each
// window as it opens, which tries again a decoder program that could not run before.
void prepareDecoders();
// Called as the program exits: waits for the decoders' preparation, which loads libraries that must
// not load while the exit runs their destructors, ending its wait for the decoder program; none
// starts afterwards.
void stopPreparingDecoders();

class LibraryImageDecoder final : public ImageDecoder {
 public:
  // Starts the decoder processes in the background (prepareDecoders), if they are not yet.
  explicit LibraryImageDecoder(const FolderPhotoLibrary& library);
  std::optional<RGBAImage> thumbnail(const std::string& identifier, int64_t pixelEdge, std::stop_token stop) override;
  std::optional<MeasuredDecode> measureThumbnail(const std::string& identifier, int64_t pixelEdge,
                                                 std::stop_token stop) override;
  std::optional<RGBAImage> fullImage(const std::string& identifier, std::stop_token stop) override;

 private:
  const FolderPhotoLibrary& library_;
};

}  // namespace orvale::photos
