// Uploads a 2 GiB sparse file with uploadLocalFile to a loopback storage sink and prints how
// much the process's peak resident memory grew. The upload must stream: the goal is less than
// 32 MiB of growth whatever the file's size. Exits 1 when the goal is missed.

#include <fcntl.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>

#include "arguments.hpp"
#include "orvale/api/client.hpp"
#include "orvale/testing/storage_sink.hpp"

namespace {

long peakResidentKiB() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

}  // namespace

int main(int argc, char** argv) {
  orvale::bench::Arguments(argc, argv, "").end();
  using namespace orvale;
  constexpr off_t kSize = off_t{2} << 30;
  std::string dir = (std::filesystem::temp_directory_path() / "orvale-upload-memory-XXXXXX").string();
  if (!mkdtemp(dir.data())) return 2;
  std::filesystem::path file = std::filesystem::path(dir) / "sparse.bin";
  int fd = ::open(file.c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0600);
  if (fd < 0 || ::ftruncate(fd, kSize) != 0) return 2;
  ::close(fd);

  testkit::StorageSink sink;
  api::OrvaleClient client(sink.baseURL(), api::OrvaleClientSurface::macos,
                           [] { return std::optional<std::string>(); });

  long before = peakResidentKiB();
  auto start = std::chrono::steady_clock::now();
  int status = 0;
  try {
    client.uploadLocalFile(sink.baseURL() + "/storage/sparse?signature=bench", file, "video/mp4");
  } catch (const std::exception& e) {
    std::fprintf(stderr, "upload failed: %s\n", e.what());
    status = 2;
  }
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  long growth = peakResidentKiB() - before;
  std::filesystem::remove_all(dir);
  if (status) return status;

  bool intact = sink.bytesReceived() == static_cast<std::uint64_t>(kSize);
  std::printf("uploaded %.2f GiB in %.2f s (%.0f MiB/s), storage received %s\n", kSize / double(1 << 30), seconds,
              kSize / double(1 << 20) / seconds, intact ? "every byte" : "a different size");
  std::printf("peak resident memory growth: %.1f MiB (goal: < 32 MiB)\n", growth / 1024.0);
  return intact && growth < 32 * 1024 ? 0 : 1;
}
