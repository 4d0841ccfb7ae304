#pragma once

#include <filesystem>
#include <memory>
#include <stop_token>

#include "orvale/api/http.hpp"

namespace orvale::api {

// Sends a file from disk as the body of one request (a PUT to a signed storage URL) and
// returns the storage host's reply, whatever its status. The file is streamed, never read
// into memory whole. Throws NetworkError when no HTTP exchange completes, when the file cannot
// be read, or (code cancelled) when `stop` is requested. Implementations are thread-safe.
class FileUploader {
 public:
  virtual ~FileUploader() = default;
  virtual HTTPReply upload(const HTTPRequest& request, const std::filesystem::path& file,
                           std::stop_token stop = {}) = 0;
};

// The default FileUploader over libcurl: the request's headers and idle time-out, the file's
// size as Content-Length, redirects followed over https only.
class CurlFileUploader : public FileUploader {
 public:
  HTTPReply upload(const HTTPRequest& request, const std::filesystem::path& file, std::stop_token stop = {}) override;
};

// The process-wide libcurl uploader every client uses unless it is given another.
std::shared_ptr<FileUploader> defaultFileUploader();

}  // namespace orvale::api
