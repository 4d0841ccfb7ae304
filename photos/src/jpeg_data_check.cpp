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
};

[[noreturn]] void refuse(j_common_ptr info) { std::longjmp(reinterpret_cast<Refusal*>(info->err)->escape, 1); }

void onMessage(j_common_ptr info, int level) {
  if (level < 0 && !harmless(info->err->msg_code)) refuse(info);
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

template <class AttachSource>
bool check(AttachSource attach, const std::stop_token& stop) {
  jpeg_decompress_struct info{};
  Refusal errors{};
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
  const bool whole = decodesWhole(info, errors, stop);
  jpeg_destroy_decompress(&info);
  return whole;
}

}  // namespace

bool jpegDataWhole(int fd, std::stop_token stop) {
  DescriptorSource source{};
  source.fd = fd;
  source.pub.init_source = initSource;
  source.pub.fill_input_buffer = fillBuffer;
  source.pub.skip_input_data = skipInput;
  source.pub.resync_to_restart = jpeg_resync_to_restart;
  source.pub.term_source = termSource;
  return check([&source](jpeg_decompress_struct& info) { info.src = &source.pub; }, stop);
}

bool jpegDataWhole(std::span<const std::uint8_t> bytes) {
  if (bytes.empty()) return false;
  return check([bytes](jpeg_decompress_struct& info) { jpeg_mem_src(&info, bytes.data(), bytes.size()); }, {});
}

}  // namespace orvale::photos::detail
