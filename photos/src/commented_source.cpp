#include "commented_source.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>

#include "kept_segments.hpp"
#include "orvale/base/unique_fd.hpp"

namespace orvale::photos::detail {
namespace {

struct CommentedFile {
  base::UniqueFd fd;
  std::vector<ByteRange> excess;
  gint64 length = 0;
  gint64 position = 0;
};

gint64 readCommented(VipsSourceCustom*, void* buffer, gint64 length, gpointer data) {
  auto& file = *static_cast<CommentedFile*>(data);
  if (length <= 0 || file.position >= file.length) return 0;
  const auto count = static_cast<size_t>(std::min(length, file.length - file.position));
  ssize_t n;
  do {
    n = ::pread(file.fd.get(), buffer, count, static_cast<off_t>(file.position));
  } while (n < 0 && errno == EINTR);
  if (n < 0) return -1;
  commentOut(file.excess, {static_cast<std::uint8_t*>(buffer), static_cast<size_t>(n)},
             static_cast<off_t>(file.position));
  file.position += n;
  return n;
}

gint64 seekCommented(VipsSourceCustom*, gint64 offset, int whence, gpointer data) {
  auto& file = *static_cast<CommentedFile*>(data);
  gint64 base = 0;
  switch (whence) {
    case SEEK_SET: break;
    case SEEK_CUR: base = file.position; break;
    case SEEK_END: base = file.length; break;
    default: return -1;
  }
  if (base + offset < 0) return -1;
  file.position = base + offset;
  return file.position;
}

}  // namespace

VipsSourcePtr sourceWithExcessCommentedOut(int fd) {
  ReadOnlyFile file(fd);
  std::vector<ByteRange> excess = excessKeptSegments(file);
  if (excess.empty()) return nullptr;
  auto commented = std::make_unique<CommentedFile>();
  commented->fd = base::UniqueFd(::fcntl(fd, F_DUPFD_CLOEXEC, 0));
  if (!commented->fd.valid()) return nullptr;
  commented->excess = std::move(excess);
  commented->length = file.size();
  VipsSourcePtr source(VIPS_SOURCE(vips_source_custom_new()));
  CommentedFile* state = commented.release();
  g_object_set_data_full(G_OBJECT(source.get()), "orvale-commented-file", state,
                         [](gpointer owned) { delete static_cast<CommentedFile*>(owned); });
  g_signal_connect(source.get(), "read", G_CALLBACK(readCommented), state);
  g_signal_connect(source.get(), "seek", G_CALLBACK(seekCommented), state);
  return source;
}

std::optional<std::vector<std::uint8_t>> withExcessCommentedOut(std::span<const std::uint8_t> bytes) {
  ReadOnlyFile file(bytes);
  const std::vector<ByteRange> excess = excessKeptSegments(file);
  if (excess.empty()) return std::nullopt;
  std::vector<std::uint8_t> commented(bytes.begin(), bytes.end());
  commentOut(excess, commented, 0);
  return commented;
}

}  // namespace orvale::photos::detail
