// A second opinion on a JPEG that the image loader refused for a warning: libjpeg reports each
// warning by its code, which tells a harmless quirk of the headers from image data that is
// missing.
#include "jpeg_data_check.hpp"

#include <unistd.h>

#include <cerrno>
#include <csetjmp>
#include <cstdio>
// jpeglib.h needs size_t and FILE declared before it.
#include <jerror.h>
#include <jpeglib.h>

#include "pixel_cap.hpp"

namespace orvale::photos::detail {
namespace {

// Warnings after which libjpeg still decodes every block from the file's own data.
bool harmless(int code) {
  switch (code) {
    case JWRN_JFIF_MAJOR:
    case JWRN_ADOBE_XFORM:
    case JWRN_NOT_SEQUENTIAL:
    case JWRN_EXTRANEOUS_DATA: return true;
    default: return false;
  }
}

struct Refusal {
  jpeg_error_mgr pub;
  std::jmp_buf escape;
  // Reading headers only: warnings are noted, not refused.
  bool noteWarnings;
  bool warned;
};

[[noreturn]] void refuse(j_common_ptr info) { std::longjmp(reinterpret_cast<Refusal*>(info->err)->escape, 1); }

void onMessage(j_common_ptr info, int level) {
  if (level >= 0) return;
  auto* errors = reinterpret_cast<Refusal*>(info->err);
  errors->warned = true;
  if (!errors->noteWarnings && !harmless(info->err->msg_code)) refuse(info);
}

void silent(j_common_ptr) {}

constexpr size_t kReadChunk = 64 * 1024;

// Feeds libjpeg from an open file by offset, so the file's own position stays where it was.
struct DescriptorSource {
  jpeg_source_mgr pub;
  int fd;
  off_t offset;
  JOCTET buffer[kReadChunk];
};

void initSource(j_decompress_ptr) {}

boolean fillBuffer(j_decompress_ptr info) {
  auto* source = reinterpret_cast<DescriptorSource*>(info->src);
  ssize_t n;
  do {
    n = ::pread(source->fd, source->buffer, kReadChunk, source->offset);
  } while (n < 0 && errno == EINTR);
  if (n <= 0) {
    // libjpeg's own answer to the end of a file: a warning (which refuses), then an end marker.
    WARNMS(info, JWRN_JPEG_EOF);
    static const JOCTET kEnd[] = {0xFF, JPEG_EOI};
    source->pub.next_input_byte = kEnd;
    source->pub.bytes_in_buffer = sizeof kEnd;
    return TRUE;
  }
  source->offset += n;
  source->pub.next_input_byte = source->buffer;
  source->pub.bytes_in_buffer = static_cast<size_t>(n);
  return TRUE;
}

void skipInput(j_decompress_ptr info, long count) {
  if (count <= 0) return;
  auto& pub = info->src;
  while (count > static_cast<long>(pub->bytes_in_buffer)) {
    count -= static_cast<long>(pub->bytes_in_buffer);
    fillBuffer(info);
  }
  pub->next_input_byte += count;
  pub->bytes_in_buffer -= static_cast<size_t>(count);
}

void termSource(j_decompress_ptr) {}

// Only objects without destructors live in this frame: a refusal leaves it by longjmp.
bool decodesWhole(jpeg_decompress_struct& info, Refusal& errors, const std::stop_token& stop) {
  if (setjmp(errors.escape)) return false;
  jpeg_read_header(&info, TRUE);
  if (!withinPixelCap(info.image_width, info.image_height)) return false;
  info.scale_num = 1;
  info.scale_denom = 8;
  info.dct_method = JDCT_IFAST;
  info.do_fancy_upsampling = FALSE;
  if (jpeg_has_multiple_scans(&info)) {
    // Every scan is read into the whole-image coefficient buffer, and nothing more: no row is
    // computed, and a stop is heard between rows of blocks.
    info.buffered_image = TRUE;
    jpeg_start_decompress(&info);
    for (int status = JPEG_SUSPENDED; status != JPEG_REACHED_EOI;) {
      if (stop.stop_requested()) return false;
      status = jpeg_consume_input(&info);
    }
    jpeg_finish_decompress(&info);
    return true;
  }
  jpeg_start_decompress(&info);
  const JDIMENSION rowLength = info.output_width * static_cast<JDIMENSION>(info.output_components);
  JSAMPARRAY rows = (*info.mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(&info), JPOOL_IMAGE, rowLength,
                                              static_cast<JDIMENSION>(info.rec_outbuf_height));
  while (info.output_scanline < info.output_height) {
    if (stop.stop_requested()) return false;
    jpeg_read_scanlines(&info, rows, static_cast<JDIMENSION>(info.rec_outbuf_height));
  }
  jpeg_finish_decompress(&info);
  return true;
}

// Only objects without destructors live in this frame: a refusal leaves it by longjmp.
bool readsFrame(jpeg_decompress_struct& info, Refusal& errors, JpegFrame& frame) {
  if (setjmp(errors.escape)) return false;
  jpeg_read_header(&info, TRUE);
  frame.width = info.image_width;
  frame.height = info.image_height;
  for (int i = 0; i < info.num_components; ++i) {
    frame.components.push_back({info.comp_info[i].h_samp_factor, info.comp_info[i].v_samp_factor});
  }
  frame.wholeImageCoefficients = jpeg_has_multiple_scans(&info);
  return true;
}

// Runs body(info, errors) on a decompressor reading from the source that attach sets.
template <class AttachSource, class Body>
bool withDecompressor(bool noteWarnings, AttachSource attach, Body body) {
  jpeg_decompress_struct info{};
  Refusal errors{};
  errors.noteWarnings = noteWarnings;
  info.err = jpeg_std_error(&errors.pub);
  errors.pub.error_exit = refuse;
  errors.pub.emit_message = onMessage;
  errors.pub.output_message = silent;
  if (setjmp(errors.escape)) {
    jpeg_destroy_decompress(&info);
    return false;
  }
  jpeg_create_decompress(&info);
  attach(info);
  const bool done = body(info, errors);
  jpeg_destroy_decompress(&info);
  return done;
}

// Attaches a source reading the open file from its first byte.
struct FromDescriptor {
  DescriptorSource* source;
  void operator()(jpeg_decompress_struct& info) const { info.src = &source->pub; }
};

DescriptorSource descriptorSource(int fd) {
  DescriptorSource source{};
  source.fd = fd;
  source.pub.init_source = initSource;
  source.pub.fill_input_buffer = fillBuffer;
  source.pub.skip_input_data = skipInput;
  source.pub.resync_to_restart = jpeg_resync_to_restart;
  source.pub.term_source = termSource;
  return source;
}

auto fromBytes(std::span<const std::uint8_t> bytes) {
  return [bytes](jpeg_decompress_struct& info) { jpeg_mem_src(&info, bytes.data(), bytes.size()); };
}

template <class AttachSource>
std::optional<JpegFrame> frameVia(AttachSource attach) {
  JpegFrame frame;
  bool warned = false;
  const bool read = withDecompressor(true, attach, [&](jpeg_decompress_struct& info, Refusal& errors) {
    const bool whole = readsFrame(info, errors, frame);
    warned = errors.warned;
    return whole;
  });
  if (!read) return std::nullopt;
  frame.warned = warned;
  return frame;
}

}  // namespace

bool jpegDataWhole(int fd, std::stop_token stop) {
  DescriptorSource source = descriptorSource(fd);
  return withDecompressor(false, FromDescriptor{&source}, [&stop](jpeg_decompress_struct& info, Refusal& errors) {
    return decodesWhole(info, errors, stop);
  });
}

bool jpegDataWhole(std::span<const std::uint8_t> bytes) {
  if (bytes.empty()) return false;
  return withDecompressor(false, fromBytes(bytes),
                          [](jpeg_decompress_struct& info, Refusal& errors) { return decodesWhole(info, errors, {}); });
}

std::optional<JpegFrame> jpegFrameOf(int fd) {
  DescriptorSource source = descriptorSource(fd);
  return frameVia(FromDescriptor{&source});
}

std::optional<JpegFrame> jpegFrameOf(std::span<const std::uint8_t> bytes) {
  if (bytes.empty()) return std::nullopt;
  return frameVia(fromBytes(bytes));
}

}  // namespace orvale::photos::detail
