#include "decoder_warm_up.hpp"

#include <sys/mman.h>
#include <unistd.h>

#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>
// jpeglib.h needs size_t and FILE declared before it.
#include <jpeglib.h>

#include "decode_here.hpp"
#include "orvale/base/unique_fd.hpp"
#include "vips_support.hpp"

namespace orvale::photos::detail {
namespace {

// Large enough that a thumbnail of it shrinks on load by 8, as a photograph's does.
constexpr int kEdge = 256;
constexpr int kThumbnailEdge = kEdge / 8;

struct Failure {
  jpeg_error_mgr pub;
  std::jmp_buf escape;
};

[[noreturn]] void jumpOut(j_common_ptr info) { std::longjmp(reinterpret_cast<Failure*>(info->err)->escape, 1); }

// Compresses a colour picture with chroma halved both ways, as cameras write them, into
// *encoded; false when libjpeg fails (out of memory). Nothing here outlives a jump out of libjpeg.
bool compressSmall(jpeg_compress_struct& info, Failure& failure, unsigned char** encoded, unsigned long* size) {
  if (setjmp(failure.escape) != 0) return false;
  jpeg_create_compress(&info);
  jpeg_mem_dest(&info, encoded, size);
  info.image_width = info.image_height = kEdge;
  info.input_components = 3;
  info.in_color_space = JCS_RGB;
  jpeg_set_defaults(&info);
  jpeg_start_compress(&info, TRUE);
  JSAMPLE row[kEdge * 3];
  while (info.next_scanline < info.image_height) {
    for (int x = 0; x < kEdge; ++x) {
      row[x * 3] = static_cast<JSAMPLE>(x);
      row[x * 3 + 1] = static_cast<JSAMPLE>(info.next_scanline);
      row[x * 3 + 2] = static_cast<JSAMPLE>(x ^ info.next_scanline);
    }
    JSAMPROW rows[] = {row};
    jpeg_write_scanlines(&info, rows, 1);
  }
  jpeg_finish_compress(&info);
  return true;
}

// A small JPEG made by libjpeg itself: every libvips saver hands its rows to worker threads. Empty
// when libjpeg fails.
std::vector<std::uint8_t> smallJpeg() {
  jpeg_compress_struct info{};
  Failure failure{};
  info.err = jpeg_std_error(&failure.pub);
  failure.pub.error_exit = jumpOut;
  unsigned char* encoded = nullptr;
  unsigned long size = 0;
  std::vector<std::uint8_t> bytes;
  if (compressSmall(info, failure, &encoded, &size)) bytes.assign(encoded, encoded + size);
  jpeg_destroy_compress(&info);
  std::free(encoded);
  return bytes;
}

// Made once, in the decoder program's process: each decoder has it in the pages it shares.
const std::vector<std::uint8_t>& warmUpPicture() {
  static const std::vector<std::uint8_t> picture = smallJpeg();
  return picture;
}

base::UniqueFd memoryFileOfPicture() {
  const auto& picture = warmUpPicture();
  base::UniqueFd memory(::memfd_create("orvale-warm-up", MFD_CLOEXEC));
  if (!memory.valid() || picture.empty() ||
      ::write(memory.get(), picture.data(), picture.size()) != static_cast<ssize_t>(picture.size())) {
    return {};
  }
  return memory;
}

}  // namespace

void readyBeforeForking() {
  startVips();
  // The first operation called by its name gives every operation class its first reference,
  // which sets up each class and its arguments.
  vips_type_find("VipsOperation", "thumbnail_source");
  const base::UniqueFd file = memoryFileOfPicture();
  if (file.valid()) decodeShrunkOnThisThread(file.get(), kThumbnailEdge, kThumbnailEdge);
  vips_error_clear();
}

void warmUpDecoder() {
  const base::UniqueFd file = memoryFileOfPicture();
  if (file.valid()) decodeShrunkHere(file.get(), kThumbnailEdge, kThumbnailEdge, true, false);
  vips_error_clear();
}

}  // namespace orvale::photos::detail
