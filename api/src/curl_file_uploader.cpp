/*
 * Uploads a file as the body of an HTTP request through libcurl. OpenFile opens and checks the
 * file, then serves libcurl's read and seek callbacks from its own offset with pread, so a rewind
 * for a resend only sets a new offset. upload wires those callbacks into an easy handle set up by
 * the shared curl helpers, collects the reply body into a string, and runs the transfer with
 * performWatched under the request's time-out and stop token. A read failure inside the transfer
 * is reported as a file error, not a network one.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "curl_support.hpp"
#include "orvale/api/curl_file_uploader.hpp"
#include "orvale/base/unique_fd.hpp"

namespace orvale::api {

namespace {

class OpenFile {
 public:
  // O_CLOEXEC keeps the descriptor from being inherited by child processes.
  explicit OpenFile(const std::filesystem::path& path) : fd_(::open(path.c_str(), O_RDONLY | O_CLOEXEC)) {
    if (!fd_.valid()) throw errorFor(errno);
    struct stat info {};
    if (::fstat(fd_.get(), &info) != 0) throw errorFor(errno);
    // Directories, pipes and devices are refused, since their st_size would not be the body length
    // announced to libcurl.
    if (!S_ISREG(info.st_mode)) throw NetworkError(NetworkErrorCode::noPermissionsToReadFile, "not a regular file");
    size_ = info.st_size;
    ::posix_fadvise(fd_.get(), 0, 0, POSIX_FADV_SEQUENTIAL);
  }

  off_t size() const { return size_; }

  static NetworkError errorFor(int error) {
    // ENOENT or ENOTDIR map to fileDoesNotExist; any other errno, such as EACCES, maps to
    // noPermissionsToReadFile.
    auto code = (error == ENOENT || error == ENOTDIR) ? NetworkErrorCode::fileDoesNotExist
                                                      : NetworkErrorCode::noPermissionsToReadFile;
    return NetworkError(code, std::strerror(error));
  }

  // libcurl pulls the body through these; the offset lives here so a rewind is a seek.
  static size_t read(char* buffer, size_t size, size_t count, void* self) {
    auto* file = static_cast<OpenFile*>(self);
    for (;;) {
      // pread at offset_ leaves the descriptor's own position untouched; a return of 0 tells
      // libcurl the file has ended.
      ssize_t n = ::pread(file->fd_.get(), buffer, size * count, file->offset_);
      if (n >= 0) {
        file->offset_ += n;
        return static_cast<size_t>(n);
      }
      if (errno == EINTR) continue;
      // The errno is kept so that upload can report it as a file error after libcurl aborts.
      file->readError_ = errno;
      return CURL_READFUNC_ABORT;
    }
  }
  static int seek(void* self, curl_off_t offset, int origin) {
    auto* file = static_cast<OpenFile*>(self);
    // Only absolute seeks to a non-negative offset are honoured; any other request tells libcurl
    // it cannot seek.
    if (origin != SEEK_SET || offset < 0) return CURL_SEEKFUNC_CANTSEEK;
    file->offset_ = static_cast<off_t>(offset);
    return CURL_SEEKFUNC_OK;
  }
  int readError() const { return readError_; }

 private:
  base::UniqueFd fd_;
  off_t size_ = 0;
  off_t offset_ = 0;
  int readError_ = 0;
};

// Larger than libcurl's 64 KiB default: fewer read calls and socket writes per file, while
// the memory an upload holds stays the same whatever the file's size.
constexpr long kUploadBufferBytes = 512 * 1024;

}  // namespace

HTTPReply CurlFileUploader::upload(const HTTPRequest& request, const std::filesystem::path& file,
                                   std::stop_token stop) {
  OpenFile source(file);
  detail::CurlEasy easy = detail::newEasyHandle();
  detail::ResponseHead head;
  char errorBuffer[CURL_ERROR_SIZE] = {};
  detail::CurlHeaderList headers = detail::configureRequest(easy.get(), request, head, errorBuffer);

  CURL* e = easy.get();
  curl_easy_setopt(e, CURLOPT_UPLOAD, 1L);
  // The size taken when the file was opened is sent as the body length.
  curl_easy_setopt(e, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(source.size()));
  curl_easy_setopt(e, CURLOPT_READFUNCTION, &OpenFile::read);
  curl_easy_setopt(e, CURLOPT_READDATA, &source);
  curl_easy_setopt(e, CURLOPT_SEEKFUNCTION, &OpenFile::seek);
  curl_easy_setopt(e, CURLOPT_SEEKDATA, &source);
  curl_easy_setopt(e, CURLOPT_UPLOAD_BUFFERSIZE, kUploadBufferBytes);

  HTTPReply reply;
  curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &detail::appendToString);
  curl_easy_setopt(e, CURLOPT_WRITEDATA, &reply.body);

  CURLcode code = detail::performWatched(e, request.timeout, std::move(stop));
  if (code != CURLE_OK) {
    // A saved read error takes precedence, so a failed disk read reports the file's errno rather
    // than libcurl's abort code.
    if (source.readError()) throw OpenFile::errorFor(source.readError());
    throw detail::networkErrorFor(code, errorBuffer, request);
  }

  long status = 0;
  curl_easy_getinfo(e, CURLINFO_RESPONSE_CODE, &status);
  reply.response = std::move(head.response);
  // requireHTTPStatus refuses a status of 0, a reply that carried no HTTP status.
  reply.response.status = detail::requireHTTPStatus(status);
  return reply;
}

}  // namespace orvale::api
