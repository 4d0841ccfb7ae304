extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/display.h>
#include <libavutil/imgutils.h>
}

#include <memory>
#include <stdexcept>

#include "orvale/testing/photo_fixtures.hpp"

namespace orvale::testkit {
namespace {

// FFmpeg calls report errors as negative return codes, and this turns those into exceptions.
void check(int rc, const char* what) {
  if (rc < 0) throw std::runtime_error(std::string("video fixture: ") + what);
}

// Closes the output file only if avio_open got as far as opening it, then frees the muxer context.
struct OutputCloser {
  void operator()(AVFormatContext* context) const {
    if (context->pb) avio_closep(&context->pb);
    avformat_free_context(context);
  }
};
struct CodecCloser {
  void operator()(AVCodecContext* context) const { avcodec_free_context(&context); }
};
struct FrameFree {
  void operator()(AVFrame* frame) const { av_frame_free(&frame); }
};
struct PacketFree {
  void operator()(AVPacket* packet) const { av_packet_free(&packet); }
};

// Pulls every packet the encoder has ready. EAGAIN means it wants more input, and EOF means a
// flush has finished. Each packet spans one frame in the codec time base of 1/fps and is rescaled
// into the stream's time base before it is muxed.
void drain(AVCodecContext* codec, AVFormatContext* output, AVStream* stream, AVPacket* packet) {
  for (;;) {
    int rc = avcodec_receive_packet(codec, packet);
    if (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF) return;
    check(rc, "encode");
    packet->duration = 1;
    av_packet_rescale_ts(packet, codec->time_base, stream->time_base);
    packet->stream_index = stream->index;
    check(av_interleaved_write_frame(output, packet), "write frame");
  }
}

}  // namespace

void writeVideo(const std::filesystem::path& file, const VideoFixture& fixture) {
  if (file.has_parent_path()) std::filesystem::create_directories(file.parent_path());
  AVFormatContext* rawOutput = nullptr;
  // The QuickTime container is chosen by name, whatever the file's extension.
  check(avformat_alloc_output_context2(&rawOutput, nullptr, "mov", file.c_str()), "output");
  std::unique_ptr<AVFormatContext, OutputCloser> output(rawOutput);

  const AVCodec* encoder = avcodec_find_encoder(AV_CODEC_ID_MJPEG);
  if (!encoder) throw std::runtime_error("video fixture: no Motion-JPEG encoder");
  AVStream* stream = avformat_new_stream(output.get(), nullptr);
  std::unique_ptr<AVCodecContext, CodecCloser> codec(avcodec_alloc_context3(encoder));
  codec->width = fixture.width;
  codec->height = fixture.height;
  // Full-range YUV 4:2:0, so the two chroma planes are half the width and half the height of the
  // luma plane.
  codec->pix_fmt = AV_PIX_FMT_YUVJ420P;
  codec->time_base = AVRational{1, fixture.framesPerSecond};
  codec->framerate = AVRational{fixture.framesPerSecond, 1};
  // Containers that want global headers need this flag set before avcodec_open2.
  if (output->oformat->flags & AVFMT_GLOBALHEADER) codec->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  check(avcodec_open2(codec.get(), encoder, nullptr), "open encoder");
  check(avcodec_parameters_from_context(stream->codecpar, codec.get()), "parameters");
  // Set before writing the header. The muxer may still change it then, which is why drain rescales
  // every packet.
  stream->time_base = codec->time_base;
  if (fixture.displayRotation != 0) {
    auto* matrix =
        reinterpret_cast<int32_t*>(av_stream_new_side_data(stream, AV_PKT_DATA_DISPLAYMATRIX, sizeof(int32_t) * 9));
    if (!matrix) throw std::runtime_error("video fixture: display matrix");
    // To read back as phones' videos do (a matrix of -90 degrees counter-clockwise, which players
    // apply as a quarter turn clockwise): the QuickTime muxer here stores the matrix so that it
    // reads back with the opposite sign.
    av_display_rotation_set(matrix, fixture.displayRotation);
  }

  // Container metadata only reaches the file if it is set before avformat_write_header.
  if (fixture.creationTime) av_dict_set(&output->metadata, "creation_time", fixture.creationTime->c_str(), 0);
  if (fixture.location) av_dict_set(&output->metadata, "location", fixture.location->c_str(), 0);
  check(avio_open(&output->pb, file.c_str(), AVIO_FLAG_WRITE), "open file");
  check(avformat_write_header(output.get(), nullptr), "header");

  std::unique_ptr<AVFrame, FrameFree> frame(av_frame_alloc());
  frame->format = codec->pix_fmt;
  frame->width = codec->width;
  frame->height = codec->height;
  // Planes get the default alignment, so a row can be longer than the width, and the loops index
  // by linesize.
  check(av_frame_get_buffer(frame.get(), 0), "frame buffer");
  std::unique_ptr<AVPacket, PacketFree> packet(av_packet_alloc());

  for (int i = 0; i < fixture.frames; ++i) {
    // The encoder may still hold the previous frame's buffer; in that case this gives the frame a
    // fresh copy before it is overwritten.
    check(av_frame_make_writable(frame.get()), "writable frame");
    for (int y = 0; y < codec->height; ++y) {
      for (int x = 0; x < codec->width; ++x) {
        // The top-left quadrant is bright 235 and the rest is a diagonal ramp that shifts by one
        // per frame. For example, x=10, y=20 in frame 2 gives 16 + 7 + 2 = 25.
        const bool topLeft = x < codec->width / 2 && y < codec->height / 2;
        frame->data[0][y * frame->linesize[0] + x] = static_cast<uint8_t>(topLeft ? 235 : 16 + (x + y) / 4 + i);
      }
    }
    // Neutral chroma of 128 keeps every frame grey.
    for (int y = 0; y < codec->height / 2; ++y) {
      for (int x = 0; x < codec->width / 2; ++x) {
        frame->data[1][y * frame->linesize[1] + x] = 128;
        frame->data[2][y * frame->linesize[2] + x] = 128;
      }
    }
    frame->pts = i;
    check(avcodec_send_frame(codec.get(), frame.get()), "send frame");
    drain(codec.get(), output.get(), stream, packet.get());
  }
  // A null frame puts the encoder into draining; the last drain collects the held packets before
  // the trailer is written.
  check(avcodec_send_frame(codec.get(), nullptr), "flush");
  drain(codec.get(), output.get(), stream, packet.get());
  check(av_write_trailer(output.get()), "trailer");
}

}  // namespace orvale::testkit
