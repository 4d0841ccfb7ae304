/*
 * Builds a flat grey JPEG through libjpeg, arithmetic-coded and written to memory.
 * flatArithmeticJpeg installs an error manager so that libjpeg's fatal errors jump back into
 * compress instead of ending the process. It then runs compress over one repeated row, destroys
 * the compressor on both paths and copies the buffer out only on success, so a libjpeg that cannot
 * write arithmetic coding yields none.
 */
#include <csetjmp>
#include <cstdio>
// jpeglib.h needs size_t and FILE declared before it.
#include <jpeglib.h>

#include <cstdlib>
#include <vector>

#include "orvale/testing/photo_fixtures.hpp"

namespace orvale::testkit {
namespace {

// pub must stay the first member: escape casts the err pointer that libjpeg hands back to Escape*.
struct Escape {
  jpeg_error_mgr pub;
  std::jmp_buf to;
};

// Takes the place of libjpeg's error_exit and returns 1 through the setjmp in compress.
[[noreturn]] void escape(j_common_ptr info) { std::longjmp(reinterpret_cast<Escape*>(info->err)->to, 1); }

// Only objects without destructors live in this frame: a failure leaves it by longjmp.
bool compress(jpeg_compress_struct& info, Escape& errors, const std::vector<JSAMPLE>& row, int height,
              unsigned char** out, unsigned long* length) {
  // Comes back here with false when any libjpeg call below reports a fatal error.
  if (setjmp(errors.to)) return false;
  jpeg_create_compress(&info);
  jpeg_mem_dest(&info, out, length);
  info.image_width = static_cast<JDIMENSION>(row.size());
  info.image_height = static_cast<JDIMENSION>(height);
  info.input_components = 1;
  info.in_color_space = JCS_GRAYSCALE;
  jpeg_set_defaults(&info);
  // Set after jpeg_set_defaults, because that call resets it to Huffman coding.
  info.arith_code = TRUE;
  jpeg_start_compress(&info, TRUE);
  JSAMPROW rows[1] = {const_cast<JSAMPLE*>(row.data())};
  while (info.next_scanline < info.image_height) jpeg_write_scanlines(&info, rows, 1);
  jpeg_finish_compress(&info);
  return true;
}

}  // namespace

std::optional<Bytes> flatArithmeticJpeg(int width, int height) {
  jpeg_compress_struct info{};
  Escape errors{};
  info.err = jpeg_std_error(&errors.pub);
  errors.pub.error_exit = escape;
  unsigned char* out = nullptr;
  unsigned long length = 0;
  // One row of width samples, all 97, written height times, so every block repeats the one before
  // it.
  const std::vector<JSAMPLE> row(static_cast<size_t>(width), 97);
  const bool written = compress(info, errors, row, height, &out, &length);
  // Runs on failure too; the buffer from jpeg_mem_dest is not the compressor's, so it is freed
  // below after the copy.
  jpeg_destroy_compress(&info);
  std::optional<Bytes> bytes;
  if (written) bytes = Bytes(out, out + length);
  std::free(out);
  return bytes;
}

}  // namespace orvale::testkit
