// One frame of a video through libavformat and libavcodec, converted by libswscale.
extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/display.h>
#include <libavutil/log.h>
#include <libswscale/swscale.h>
}

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <mutex>

#include "pixel_cap.hpp"
#include "video_frame.hpp"

namespace orvale::photos::detail {
namespace {

// A video whose first picture takes longer than this to appear gets no thumbnail.
constexpr int kMaxPacketsRead = 2000;

// Deleters for the libav objects. Each free call takes the pointer's address, so it nulls only the
// deleter's own copy.
struct FormatClose {
  void operator()(AVFormatContext* context) const { avformat_close_input(&context); }
};
struct CodecFree {
  void operator()(AVCodecContext* context) const { avcodec_free_context(&context); }
};
struct FrameFree {
  void operator()(AVFrame* frame) const { av_frame_free(&frame); }
};
struct PacketFree {
  void operator()(AVPacket* packet) const { av_packet_free(&packet); }
};
struct ScaleFree {
  void operator()(SwsContext* context) const { sws_freeContext(context); }
};

// Converts a decoded frame from whatever pixel format the decoder gave to packed RGBA at the same
// size. It gives none for an empty frame, a format libswscale cannot convert, or a partial
// conversion.
std::optional<RGBAImage> toRGBA(const AVFrame& frame) {
  if (frame.width <= 0 || frame.height <= 0) return std::nullopt;
  std::unique_ptr<SwsContext, ScaleFree> scale(
      sws_getContext(frame.width, frame.height, static_cast<AVPixelFormat>(frame.format), frame.width, frame.height,
                     AV_PIX_FMT_RGBA, SWS_BILINEAR, nullptr, nullptr, nullptr));
  if (!scale) return std::nullopt;
  RGBAImage image;
  image.width = frame.width;
  image.height = frame.height;
  // Multiplied as size_t so a large frame cannot overflow int: 1920 x 1080 gives 8,294,400 bytes.
  image.pixels.resize(static_cast<size_t>(frame.width) * static_cast<size_t>(frame.height) * 4);
  uint8_t* planes[4] = {image.pixels.data(), nullptr, nullptr, nullptr};
  int strides[4] = {frame.width * 4, 0, 0, 0};
  // sws_scale returns the rows it wrote, and fewer than the height leaves the image incomplete.
  if (sws_scale(scale.get(), frame.data, frame.linesize, 0, frame.height, planes, strides) != frame.height) {
    return std::nullopt;
  }
  return image;
}

// The picture turned clockwise by quarter turns.
RGBAImage turned(const RGBAImage& image, int quarterTurns) {
  if (quarterTurns == 0) return image;
  // Odd turns swap the sides: 1920 x 1080 turned once becomes 1080 x 1920.
  const bool sideways = quarterTurns % 2 == 1;
  RGBAImage result;
  result.width = sideways ? image.height : image.width;
  result.height = sideways ? image.width : image.height;
  result.pixels.resize(image.pixels.size());
  for (int64_t y = 0; y < image.height; ++y) {
    for (int64_t x = 0; x < image.width; ++x) {
      int64_t toX = x, toY = y;
      switch (quarterTurns) {
        // One clockwise turn: in a 4 x 3 image the top-left pixel (0,0) lands at (2,0), the
        // top-right of the 3 x 4 result.
        case 1: toX = image.height - 1 - y, toY = x; break;
        case 2: toX = image.width - 1 - x, toY = image.height - 1 - y; break;
        // Three turns: the same pixel lands at (0,3), the bottom-left.
        case 3: toX = y, toY = image.width - 1 - x; break;
      }
      std::memcpy(&result.pixels[static_cast<size_t>((toY * result.width + toX) * 4)],
                  &image.pixels[static_cast<size_t>((y * image.width + x) * 4)], 4);
    }
  }
  return result;
}

}  // namespace

int displayQuarterTurns(const AVStream* stream) {
  size_t size = 0;
  const uint8_t* matrix = av_stream_get_side_data(stream, AV_PKT_DATA_DISPLAYMATRIX, &size);
  // A missing matrix, or one shorter than nine 32-bit values, counts as no turn.
  if (!matrix || size < 9 * sizeof(int32_t)) return 0;
  int32_t values[9];
  std::memcpy(values, matrix, sizeof values);
  // The matrix turns counter-clockwise by this many degrees.
  const double degrees = av_display_rotation_get(values);
  if (!std::isfinite(degrees)) return 0;
  // Negated because turns here are clockwise: 90 degrees counter-clockwise gives -1. Rounding
  // snaps near-right angles, such as 89.6, to a whole turn.
  const long quarterTurns = std::lround(-degrees / 90);
  // Folds the count into 0 to 3, since % keeps the sign: -1 becomes 3 and 5 becomes 1.
  return static_cast<int>(((quarterTurns % 4) + 4) % 4);
}

std::optional<RGBAImage> firstVideoFrame(const std::string& path, std::stop_token stop) {
  // Silences libav's logging once per process, and call_once makes concurrent first calls wait for
  // it.
  static std::once_flag quiet;
  std::call_once(quiet, [] { av_log_set_level(AV_LOG_QUIET); });

  AVFormatContext* rawFormat = nullptr;
  if (avformat_open_input(&rawFormat, path.c_str(), nullptr, nullptr) < 0) return std::nullopt;
  std::unique_ptr<AVFormatContext, FormatClose> format(rawFormat);
  if (avformat_find_stream_info(format.get(), nullptr) < 0) return std::nullopt;
  const AVCodec* codec = nullptr;
  const int stream = av_find_best_stream(format.get(), AVMEDIA_TYPE_VIDEO, -1, -1, &codec, 0);
  if (stream < 0 || !codec) return std::nullopt;
  const AVCodecParameters* parameters = format->streams[stream]->codecpar;
  // The coded size is checked before any decoder is opened.
  if (!withinPixelCap(parameters->width, parameters->height)) return std::nullopt;

  std::unique_ptr<AVCodecContext, CodecFree> decoder(avcodec_alloc_context3(codec));
  if (!decoder || avcodec_parameters_to_context(decoder.get(), format->streams[stream]->codecpar) < 0 ||
      avcodec_open2(decoder.get(), codec, nullptr) < 0) {
    return std::nullopt;
  }
  std::unique_ptr<AVFrame, FrameFree> frame(av_frame_alloc());
  std::unique_ptr<AVPacket, PacketFree> packet(av_packet_alloc());
  if (!frame || !packet) return std::nullopt;

  // Stop is checked before each read. Packets of other streams, which are skipped below, still
  // count toward the limit.
  for (int read = 0; read < kMaxPacketsRead && !stop.stop_requested(); ++read) {
    const int status = av_read_frame(format.get(), packet.get());
    if (status < 0) {
      avcodec_send_packet(decoder.get(), nullptr);  // the end: let the decoder give what it holds
    } else if (packet->stream_index != stream) {
      av_packet_unref(packet.get());
      continue;
    } else {
      avcodec_send_packet(decoder.get(), packet.get());
      av_packet_unref(packet.get());
    }
    // A decoder that needs several packets before its first frame fails this call until then, and
    // the loop reads on.
    if (avcodec_receive_frame(decoder.get(), frame.get()) == 0) {
      auto image = toRGBA(*frame);
      if (!image) return std::nullopt;
      return turned(*image, displayQuarterTurns(format->streams[stream]));
    }
    // After the drain, no frame here means none will come.
    if (status < 0) return std::nullopt;
  }
  // Reached on a stop, or when the read limit runs out before any frame.
  return std::nullopt;
}

}  // namespace orvale::photos::detail
