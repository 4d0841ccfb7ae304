#include "vips_support.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vips/vector.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <utility>

#include "kept_segments.hpp"
#include "media_probe.hpp"
#include "orvale/base/unique_fd.hpp"

namespace orvale::photos::detail {

namespace {

// Each family covers its file, buffer and source loaders.
constexpr const char* kListedLoaders[] = {"VipsForeignLoadJpeg", "VipsForeignLoadPng",  "VipsForeignLoadNsgif",
                                          "VipsForeignLoadTiff", "VipsForeignLoadWebp", "VipsForeignLoadHeif"};

}  // namespace

void startVips() {
  static std::once_flag started;
  std::call_once(started, [] {
    VIPS_INIT("orvale");
    // Every image this process decodes comes from a fresh source, so cached operations are never
    // reused; they would only hold decoded pixels alive.
    vips_cache_set_max(0);
    // Thumbnails decode eight at a time; threads inside each pipeline would only compete with
    // those and hold scratch buffers of their own.
    vips_concurrency_set(1);
    // Decodes build and drop pipelines on several threads at once, and the run-time code generator
    // behind libvips' vector paths (liborc 0.4.33) frees generated code without its lock: two
    // threads freeing neighbouring code corrupt its list and the heap, which shows as a crash or
    // a "double free" much later, often as the process ends. The plain C paths have no such state.
    vips_vector_set_enabled(FALSE);
    // The bytes pick the loader, whatever a file is named, and this system's libvips also reads
    // vector drawings, documents, slide scans, scientific and raw formats through libraries that
    // draw at whatever size the file asks. Only the loaders of the formats the library lists run
    // here; any other file fails to load as a damaged picture does.
    vips_operation_block_set("VipsForeignLoad", TRUE);
    for (const char* family : kListedLoaders) vips_operation_block_set(family, FALSE);
  });
}

bool withinPixelCap(const VipsImage* image) {
  return withinPixelCap(vips_image_get_width(image), vips_image_get_height(image));
}

std::int64_t decodeBytes(const VipsImage* image, const PictureFile& file, std::int64_t resultBytes) {
  const DecodedShape shape{vips_image_get_width(image), vips_image_get_height(image), vips_image_get_bands(image),
                           static_cast<std::int64_t>(vips_format_sizeof(vips_image_get_format(image)))};
  return decoderBytes(file.format, file.jpeg, file.layout, shape) + resultBytes;
}

namespace {

std::mutex watchMutex;
SourceReadWatch sourceReadWatch;

// A file (a descriptor of its own) or bytes in memory (no descriptor) read through an offset of
// its own, with the excess kept segments commented out.
struct StoppableFile {
  base::UniqueFd fd;
  std::span<const std::uint8_t> bytes;
  std::stop_token stop;
  std::vector<ByteRange> excess;
  std::int64_t offset = 0;

  std::int64_t size() const {
    if (!fd.valid()) return static_cast<std::int64_t>(bytes.size());
    struct stat st {};
    return ::fstat(fd.get(), &st) == 0 ? st.st_size : -1;
  }
};

gint64 readStoppable(VipsSourceCustom*, void* buffer, gint64 length, StoppableFile* file) {
  SourceReadWatch watch;
  {
    std::lock_guard lock(watchMutex);
    watch = sourceReadWatch;
  }
  if (watch) watch(file->fd.valid() ? file->fd.get() : -1, file->offset);
  if (file->stop.stop_requested()) return -1;
  ssize_t got = 0;
  if (!file->fd.valid()) {
    const auto left = static_cast<std::int64_t>(file->bytes.size()) - file->offset;
    got = static_cast<ssize_t>(std::clamp<std::int64_t>(length, 0, std::max<std::int64_t>(left, 0)));
    if (got > 0) std::memcpy(buffer, file->bytes.data() + file->offset, static_cast<size_t>(got));
  } else {
    do {
      got = ::pread(file->fd.get(), buffer, static_cast<size_t>(length), file->offset);
    } while (got < 0 && errno == EINTR);
  }
  if (got < 0) return -1;
  commentOut(file->excess, {static_cast<std::uint8_t*>(buffer), static_cast<size_t>(got)}, file->offset);
  file->offset += got;
  return got;
}

gint64 seekStoppable(VipsSourceCustom*, gint64 offset, int whence, StoppableFile* file) {
  std::int64_t base = 0;
  if (whence == SEEK_CUR) {
    base = file->offset;
  } else if (whence == SEEK_END) {
    base = file->size();
    if (base < 0) return -1;
  } else if (whence != SEEK_SET) {
    return -1;
  }
  if (base + offset < 0) return -1;
  file->offset = base + offset;
  return file->offset;
}

VipsSourcePtr stoppableSource(StoppableFile* file, ReadOnlyFile& content) {
  file->excess = excessKeptSegments(content);
  VipsSourceCustom* custom = vips_source_custom_new();
  if (!custom) {
    vips_error_clear();
    delete file;
    return nullptr;
  }
  g_object_set_data_full(G_OBJECT(custom), "orvale-file", file,
                         [](gpointer data) { delete static_cast<StoppableFile*>(data); });
  g_signal_connect(custom, "read", G_CALLBACK(readStoppable), file);
  g_signal_connect(custom, "seek", G_CALLBACK(seekStoppable), file);
  return VipsSourcePtr(VIPS_SOURCE(custom));
}

}  // namespace

VipsSourcePtr sourceFromStart(int fd) {
  startVips();
  if (sizeDefect(fd) || ::lseek(fd, 0, SEEK_SET) != 0) return nullptr;
  ReadOnlyFile content(fd);
  if (!excessKeptSegments(content).empty()) return stoppableSourceFromStart(fd, {});
  VipsSourcePtr source(vips_source_new_from_descriptor(fd));
  if (!source) vips_error_clear();
  return source;
}

VipsSourcePtr stoppableSourceFromStart(int fd, std::stop_token stop) {
  startVips();
  if (sizeDefect(fd)) return nullptr;
  base::UniqueFd own(::fcntl(fd, F_DUPFD_CLOEXEC, 0));
  if (!own.valid()) return nullptr;
  ReadOnlyFile content(fd);
  return stoppableSource(new StoppableFile{std::move(own), {}, std::move(stop), {}}, content);
}

VipsSourcePtr stoppableSourceOf(std::span<const std::uint8_t> bytes, std::stop_token stop) {
  startVips();
  ReadOnlyFile content(bytes);
  return stoppableSource(new StoppableFile{{}, bytes, std::move(stop), {}}, content);
}

void watchSourceReads(SourceReadWatch watch) {
  std::lock_guard lock(watchMutex);
  sourceReadWatch = std::move(watch);
}

}  // namespace orvale::photos::detail
