/*
 * Builds JPEGs directly with libjpeg where a shape has to be controlled exactly: arithmetic-coded
 * greyscale, and colour files that follow a caller's scan script with a chosen luma sampling
 * factor. It also cuts existing JPEGs into scans to drop one, pad one with zeros, or rewrite the
 * frame size. libjpeg reports errors through error_exit, which here longjmps back to a setjmp in
 * the compress helpers so failure becomes false. The public functions then always destroy the
 * compressor and free the output buffer before returning an optional or throwing.
 */
#include <csetjmp>
#include <cstdio>
// jpeglib.h needs size_t and FILE declared before it.
#include <jpeglib.h>

#include <cstdlib>
#include <stdexcept>
#include <vector>

#include "orvale/testing/photo_fixtures.hpp"

namespace orvale::testkit {
namespace {

// pub must stay first: info->err points at it, and escape casts that pointer back to the whole
// Escape to reach the jump buffer.
struct Escape {
  jpeg_error_mgr pub;
  std::jmp_buf to;
};

[[noreturn]] void escape(j_common_ptr info) { std::longjmp(reinterpret_cast<Escape*>(info->err)->to, 1); }

// Only objects without destructors live in this frame: a failure leaves it by longjmp.
bool compressFlatArithmetic(jpeg_compress_struct& info, Escape& errors, const std::vector<JSAMPLE>& row, int height,
                            unsigned char** out, unsigned long* length) {
  // setjmp returns nonzero only when escape jumps back here after a libjpeg error.
  if (setjmp(errors.to)) return false;
  jpeg_create_compress(&info);
  jpeg_mem_dest(&info, out, length);
  info.image_width = static_cast<JDIMENSION>(row.size());
  info.image_height = static_cast<JDIMENSION>(height);
  info.input_components = 1;
  info.in_color_space = JCS_GRAYSCALE;
  jpeg_set_defaults(&info);
  // If libjpeg rejects arithmetic coding, the error lands in the setjmp above, and
  // flatArithmeticJpeg returns an empty optional.
  info.arith_code = TRUE;
  jpeg_start_compress(&info, TRUE);
  JSAMPROW rows[1] = {const_cast<JSAMPLE*>(row.data())};
  while (info.next_scanline < info.image_height) jpeg_write_scanlines(&info, rows, 1);
  jpeg_finish_compress(&info);
  return true;
}

// A pattern that varies in every block, or one flat colour.
JSAMPLE sample(const ScriptedJpeg& shape, int x, int y, int channel) {
  // Flat gives 97, 127 and 157 for the three channels. Otherwise, for example, x=9, y=9, channel 0
  // gives 63+117+0+1 = 181, and the (x/8)*(y/8) term changes from block to block.
  if (shape.flat) return static_cast<JSAMPLE>(97 + 30 * channel);
  return static_cast<JSAMPLE>((x * 7 + y * 13 + channel * 71 + (x / 8) * (y / 8)) & 0xFF);
}

// Only objects without destructors live in this frame: a failure leaves it by longjmp.
bool compressScripted(jpeg_compress_struct& info, Escape& errors, const ScriptedJpeg& shape,
                      const jpeg_scan_info* scans, JSAMPLE* row, unsigned char** out, unsigned long* length) {
  if (setjmp(errors.to)) return false;
  jpeg_create_compress(&info);
  jpeg_mem_dest(&info, out, length);
  info.image_width = static_cast<JDIMENSION>(shape.width);
  info.image_height = static_cast<JDIMENSION>(shape.height);
  info.input_components = 3;
  info.in_color_space = JCS_RGB;
  jpeg_set_defaults(&info);
  info.optimize_coding = TRUE;
  // Chroma stays at factor 1, so a luma factor of 2 halves chroma resolution both ways and 1 gives
  // full-resolution chroma.
  info.comp_info[0].h_samp_factor = info.comp_info[0].v_samp_factor = shape.lumaSampling;
  for (int c = 1; c < 3; ++c) info.comp_info[c].h_samp_factor = info.comp_info[c].v_samp_factor = 1;
  // libjpeg reads the script during compression, so scans must stay alive until
  // jpeg_finish_compress returns; the caller's vector does.
  info.scan_info = scans;
  info.num_scans = static_cast<int>(shape.scans.size());
  jpeg_start_compress(&info, TRUE);
  JSAMPROW rows[1] = {row};
  while (info.next_scanline < info.image_height) {
    const int y = static_cast<int>(info.next_scanline);
    for (int x = 0; x < shape.width; ++x)
      for (int c = 0; c < 3; ++c) row[x * 3 + c] = sample(shape, x, y, c);
    jpeg_write_scanlines(&info, rows, 1);
  }
  jpeg_finish_compress(&info);
  return true;
}

// Where each scan of the JPEG starts (its header) and where its entropy-coded data ends.
std::vector<std::pair<size_t, size_t>> scansOf(const Bytes& jpeg) {
  std::vector<std::pair<size_t, size_t>> scans;
  size_t at = 2;
  while (at + 4 <= jpeg.size() && jpeg[at] == 0xFF && jpeg[at + 1] != 0xD9) {
    const size_t end = at + 2 + (size_t{jpeg[at + 2]} << 8 | jpeg[at + 3]);
    if (jpeg[at + 1] != 0xDA) {
      at = end;
      continue;
    }
    size_t data = end;
    while (data + 1 < jpeg.size() &&
           !(jpeg[data] == 0xFF && jpeg[data + 1] != 0x00 && (jpeg[data + 1] < 0xD0 || jpeg[data + 1] > 0xD7))) {
      ++data;
    }
    scans.emplace_back(at, data);
    at = data;
  }
  return scans;
}

}  // namespace

std::optional<Bytes> flatArithmeticJpeg(int width, int height) {
  jpeg_compress_struct info{};
  Escape errors{};
  info.err = jpeg_std_error(&errors.pub);
  errors.pub.error_exit = escape;
  unsigned char* out = nullptr;
  unsigned long length = 0;
  const std::vector<JSAMPLE> row(static_cast<size_t>(width), 97);
  const bool written = compressFlatArithmetic(info, errors, row, height, &out, &length);
  // Called on success and failure alike. jpeg_mem_dest allocated out with malloc, so it is freed
  // here after copying.
  jpeg_destroy_compress(&info);
  std::optional<Bytes> bytes;
  if (written) bytes = Bytes(out, out + length);
  std::free(out);
  return bytes;
}

Bytes scriptedJpeg(const ScriptedJpeg& shape) {
  std::vector<jpeg_scan_info> scans;
  for (const auto& scan : shape.scans) {
    jpeg_scan_info info{};
    info.comps_in_scan = static_cast<int>(scan.components.size());
    // component_index holds at most four entries, as libjpeg limits components per scan.
    for (size_t i = 0; i < scan.components.size(); ++i) info.component_index[i] = scan.components[i];
    info.Ss = scan.firstCoefficient;
    info.Se = scan.lastCoefficient;
    info.Ah = scan.highBit;
    info.Al = scan.lowBit;
    scans.push_back(info);
  }
  jpeg_compress_struct info{};
  Escape errors{};
  info.err = jpeg_std_error(&errors.pub);
  errors.pub.error_exit = escape;
  unsigned char* out = nullptr;
  unsigned long length = 0;
  std::vector<JSAMPLE> row(static_cast<size_t>(shape.width) * 3);
  const bool written = compressScripted(info, errors, shape, scans.data(), row.data(), &out, &length);
  jpeg_destroy_compress(&info);
  std::optional<Bytes> bytes;
  if (written) bytes = Bytes(out, out + length);
  std::free(out);
  if (!bytes) throw std::runtime_error("libjpeg refused the scan script");
  return *bytes;
}

// Removes the scan header and its entropy data together. The next marker and everything after it
// stay.
Bytes withoutScan(const Bytes& jpeg, size_t index) {
  const auto scans = scansOf(jpeg);
  if (index >= scans.size()) throw std::runtime_error("no such scan");
  Bytes result(jpeg.begin(), jpeg.begin() + static_cast<std::ptrdiff_t>(scans[index].first));
  result.insert(result.end(), jpeg.begin() + static_cast<std::ptrdiff_t>(scans[index].second), jpeg.end());
  return result;
}

Bytes withScanDataAdded(const Bytes& jpeg, size_t index, size_t count) {
  const auto scans = scansOf(jpeg);
  if (index >= scans.size()) throw std::runtime_error("no such scan");
  Bytes result(jpeg);
  // The zeros go right before the next marker. A 00 after data is not a marker, so the segments
  // still parse.
  result.insert(result.begin() + static_cast<std::ptrdiff_t>(scans[index].second), count, 0x00);
  return result;
}

// Follows segment lengths rather than searching bytes, and patches the first baseline, extended or
// progressive frame header (C0, C1, C2). A byte that is not FF where a segment should start
// throws.
Bytes withFrameSize(Bytes jpeg, int width, int height) {
  for (size_t at = 2; at + 9 < jpeg.size();) {
    if (jpeg[at] != 0xFF) throw std::runtime_error("no frame header");
    const std::uint8_t code = jpeg[at + 1];
    if (code == 0xC0 || code == 0xC1 || code == 0xC2) {
      jpeg[at + 5] = static_cast<std::uint8_t>(height >> 8);
      jpeg[at + 6] = static_cast<std::uint8_t>(height);
      jpeg[at + 7] = static_cast<std::uint8_t>(width >> 8);
      jpeg[at + 8] = static_cast<std::uint8_t>(width);
      return jpeg;
    }
    at += 2 + (size_t{jpeg[at + 2]} << 8 | jpeg[at + 3]);
  }
  throw std::runtime_error("no frame header");
}

}  // namespace orvale::testkit
