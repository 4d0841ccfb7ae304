// The photo module's checks and metadata readers on arbitrary file bytes: files too short for a
// picture are told apart by their size alone, the structure checks agree with the head reader,
// the head is the file's own start, the EXIF readers either refuse the bytes or return facts
// within their ranges, libjpeg's frame and verdict on a file's data and the picture header readers'
// facts (format, layout, data floor) do not depend on how it is read; the segments a JPEG is
// decoded with as comments are whole segments of the kinds the image loader keeps, found alike in
// a file and in memory, and once commented out they leave no more to comment out.
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <span>
#include <string>
#include <vector>

#include "decode_budget.hpp"
#include "exif_reader.hpp"
#include "fuzz_support.hpp"
#include "jpeg_data_check.hpp"
#include "kept_segments.hpp"
#include "media_probe.hpp"
#include "orvale/base/unique_fd.hpp"
#include "picture_header.hpp"

namespace {

namespace photos = orvale::photos::detail;

// One in-memory file, rewritten for every input: the checks take a path.
class MemoryFile {
 public:
  MemoryFile() : fd_(::memfd_create("orvale-fuzz-photo", MFD_CLOEXEC)) {
    if (fd_ < 0) std::abort();
    path_ = "/proc/self/fd/" + std::to_string(fd_);
  }
  const std::string& write(const std::uint8_t* data, std::size_t size) {
    if (::ftruncate(fd_, 0) != 0) std::abort();
    for (std::size_t done = 0; done < size;) {
      const ssize_t n = ::pwrite(fd_, data + done, size - done, static_cast<off_t>(done));
      if (n <= 0) std::abort();
      done += static_cast<std::size_t>(n);
    }
    return path_;
  }

 private:
  int fd_;
  std::string path_;
};

// Each reader gets a descriptor of its own, at offset 0, as the library opens files.
orvale::base::UniqueFd openFresh(const std::string& path) {
  orvale::base::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) std::abort();
  return fd;
}

void checkFacts(const photos::ExifFacts& facts) {
  ORVALE_FUZZ_CHECK(facts.orientation >= 1 && facts.orientation <= 8);
  ORVALE_FUZZ_CHECK(facts.latitude.has_value() == facts.longitude.has_value());
  if (facts.latitude) ORVALE_FUZZ_CHECK(std::fabs(*facts.latitude) <= 90 && std::fabs(*facts.longitude) <= 180);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static MemoryFile file;
  const std::string& path = file.write(data, size);

  // Nothing shorter than the smallest picture goes on to a decoder.
  const bool tooShort = static_cast<std::int64_t>(size) < photos::kSmallestMediaFile;
  ORVALE_FUZZ_CHECK(photos::sizeDefect(openFresh(path).get()).has_value() == tooShort);

  const bool startsLikeJpeg = size >= 2 && data[0] == 0xFF && data[1] == 0xD8;
  const auto jpegDefect = photos::structuralDefect(openFresh(path).get(), "jpg");
  ORVALE_FUZZ_CHECK(startsLikeJpeg || jpegDefect.has_value());
  (void)photos::structuralDefect(openFresh(path).get(), "png");
  ORVALE_FUZZ_CHECK(!photos::structuralDefect(openFresh(path).get(), "heic"));  // no structure check for other kinds

  std::optional<std::vector<std::uint8_t>> head;
  bool damaged = false;
  try {
    head = photos::readJpegHead(openFresh(path).get());
  } catch (const photos::UnreadableMedia&) {
    damaged = true;
  }
  ORVALE_FUZZ_CHECK(head.has_value() == (startsLikeJpeg && !damaged));
  ORVALE_FUZZ_CHECK(head.has_value() == !jpegDefect.has_value());
  if (head) {
    ORVALE_FUZZ_CHECK(head->size() <= size && std::memcmp(head->data(), data, head->size()) == 0);
    try {
      checkFacts(photos::readJpegExif(head->data(), head->size()));
    } catch (const photos::UnreadableImage&) {
    }
    // The EXIF block the probe falls back on lies inside the head, after its start marker.
    const auto block = photos::jpegExifBlock(*head);
    ORVALE_FUZZ_CHECK(block.empty() ||
                      (block.data() >= head->data() + 2 && block.data() + block.size() <= head->data() + head->size()));
  }

  photos::ReadOnlyFile inMemory({data, size});
  const auto excess = photos::excessKeptSegments(inMemory);
  {
    const auto fd = openFresh(path);
    photos::ReadOnlyFile onDisk(fd.get());
    ORVALE_FUZZ_CHECK(photos::excessKeptSegments(onDisk) == excess);
  }
  off_t after = 2;
  for (const auto& range : excess) {
    ORVALE_FUZZ_CHECK(range.begin >= after && range.end - range.begin >= 4 && range.end <= static_cast<off_t>(size));
    ORVALE_FUZZ_CHECK(data[range.begin] == 0xFF && photos::keptByLoader(data[range.begin + 1]));
    after = range.end + 1;  // neighbours are joined
  }
  if (!excess.empty()) {
    ORVALE_FUZZ_CHECK(startsLikeJpeg);
    std::vector<std::uint8_t> commented(data, data + size);
    photos::commentOut(excess, commented, 0);
    photos::ReadOnlyFile again(commented);
    ORVALE_FUZZ_CHECK(photos::excessKeptSegments(again).empty());
    // Commenting out a piece at a time, as a source read in chunks does, gives the same bytes.
    std::vector<std::uint8_t> piecewise(data, data + size);
    for (std::size_t at = 0; at < size; at += 1000) {
      photos::commentOut(excess, std::span(piecewise).subspan(at, std::min<std::size_t>(1000, size - at)),
                         static_cast<off_t>(at));
    }
    ORVALE_FUZZ_CHECK(piecewise == commented);
  }

  // The frame a decode's memory is estimated from reads a file and a buffer alike; the second
  // look at a JPEG the image loader warned about too, when the decode budget admits its frame
  // (as every decode does before it).
  const auto frame = photos::jpegFrameOf({data, size});
  const auto fileFrame = photos::jpegFrameOf(openFresh(path).get());
  ORVALE_FUZZ_CHECK(frame.has_value() == fileFrame.has_value());
  ORVALE_FUZZ_CHECK(!frame || startsLikeJpeg);
  if (frame) {
    const std::int64_t bytes = photos::decoderBytes(frame, frame->width, 3);
    ORVALE_FUZZ_CHECK(bytes > 0 && bytes == photos::decoderBytes(fileFrame, frame->width, 3));
    if (bytes <= photos::kDecodeBudgetBytes) {
      ORVALE_FUZZ_CHECK(photos::jpegDataWhole(openFresh(path).get()) == photos::jpegDataWhole({data, size}));
    }
  }

  // The small header readers read a file and a buffer alike, stay within the file, and give a
  // memory count that never shrinks below the rows of the picture.
  const auto picture = photos::pictureFileOf({data, size});
  const auto filePicture = photos::pictureFileOf(openFresh(path).get());
  ORVALE_FUZZ_CHECK(picture.format == filePicture.format);
  ORVALE_FUZZ_CHECK(picture.layout.interlaced == filePicture.layout.interlaced);
  ORVALE_FUZZ_CHECK(picture.layout.pieceRows == filePicture.layout.pieceRows);
  ORVALE_FUZZ_CHECK(picture.layout.pieceWidth == filePicture.layout.pieceWidth);
  ORVALE_FUZZ_CHECK(picture.layout.readBytes == filePicture.layout.readBytes);
  ORVALE_FUZZ_CHECK(picture.layout.readBytes >= 0 && picture.layout.readBytes <= static_cast<std::int64_t>(size));
  ORVALE_FUZZ_CHECK(picture.floor.has_value() == filePicture.floor.has_value());
  if (picture.floor) {
    ORVALE_FUZZ_CHECK(picture.floor->shortestBytes == filePicture.floor->shortestBytes);
    ORVALE_FUZZ_CHECK(picture.floor->dataBytes == filePicture.floor->dataBytes);
    ORVALE_FUZZ_CHECK(picture.floor->shortestBytes >= 0 && picture.floor->dataBytes >= 0);
    ORVALE_FUZZ_CHECK(picture.floor->dataBytes <= static_cast<std::int64_t>(size));
  }
  const photos::DecodedShape shape{1000, 1000, 3, 1};
  const std::int64_t counted = photos::decoderBytes(picture.format, picture.jpeg, picture.layout, shape);
  ORVALE_FUZZ_CHECK(counted >= 1000 * 3 * 256);

  // A raw EXIF block, as image decoders hand it out: the camera tags never throw, the facts are
  // refused with UnreadableMetadata alone.
  (void)photos::readCameraTags(data, size);
  try {
    checkFacts(photos::readExifBlock(data, size));
  } catch (const photos::UnreadableMetadata&) {
  }
  return 0;
}
