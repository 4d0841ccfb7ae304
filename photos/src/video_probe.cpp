// Video duration, size, creation time and place from the container, through libavformat.
extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/log.h>
}

#include <memory>
#include <mutex>

#include "media_probe.hpp"
#include "video_frame.hpp"

namespace orvale::photos::detail {
namespace {

// Closes the input when the unique_ptr goes, passing the address of its own copy as
// avformat_close_input needs.
struct FormatContextCloser {
  void operator()(AVFormatContext* context) const { avformat_close_input(&context); }
};

// Returns the value under key, matched by av_dict_get without regard to case, or null when the key
// is absent.
const char* metadataValue(AVDictionary* dictionary, const char* key) {
  AVDictionaryEntry* entry = av_dict_get(dictionary, key, nullptr, 0);
  return entry ? entry->value : nullptr;
}

}  // namespace

VideoFacts probeVideo(const std::filesystem::path& file) {
  static std::once_flag quiet;
  std::call_once(quiet, [] { av_log_set_level(AV_LOG_QUIET); });

  AVFormatContext* raw = nullptr;
  if (avformat_open_input(&raw, file.c_str(), nullptr, nullptr) < 0) {
    throw UnreadableMedia("not a readable video");
  }
  std::unique_ptr<AVFormatContext, FormatContextCloser> context(raw);
  // Streams are probed, which reads packets, only when the container header gives no usable
  // duration.
  if (context->duration == AV_NOPTS_VALUE || context->duration <= 0) {
    if (avformat_find_stream_info(context.get(), nullptr) < 0) throw UnreadableMedia("unreadable video streams");
  }
  int streamIndex = av_find_best_stream(context.get(), AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
  if (streamIndex < 0) throw UnreadableMedia("no video stream");
  const AVStream* stream = context->streams[streamIndex];

  VideoFacts facts;
  // Container duration counts AV_TIME_BASE units, which are microseconds, so 5,000,000 gives 5
  // seconds. Otherwise the stream's own duration is used, in its time base: 150,000 at 1/30000
  // gives 5 seconds. With neither, durationSeconds keeps its default.
  if (context->duration != AV_NOPTS_VALUE && context->duration > 0) {
    facts.durationSeconds = static_cast<double>(context->duration) / AV_TIME_BASE;
  } else if (stream->duration != AV_NOPTS_VALUE && stream->duration > 0) {
    facts.durationSeconds = static_cast<double>(stream->duration) * av_q2d(stream->time_base);
  }
  // As players show it: a phone held upright records landscape frames and a quarter turn.
  const bool sideways = displayQuarterTurns(stream) % 2 == 1;
  facts.width = sideways ? stream->codecpar->height : stream->codecpar->width;
  facts.height = sideways ? stream->codecpar->width : stream->codecpar->height;

  // Creation time comes from the container first, then from the video stream.
  const char* created = metadataValue(context->metadata, "creation_time");
  if (!created) created = metadataValue(stream->metadata, "creation_time");
  facts.creationDate = isoDate(created);

  // Place comes from the generic location tag, or else from the QuickTime ISO 6709 key.
  const char* location = metadataValue(context->metadata, "location");
  if (!location) location = metadataValue(context->metadata, "com.apple.quicktime.location.ISO6709");
  if (location) facts.location = iso6709Location(location);
  return facts;
}

}  // namespace orvale::photos::detail
