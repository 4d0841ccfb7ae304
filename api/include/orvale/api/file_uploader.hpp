#pragma once

#include <filesystem>
#include <stop_token>

#include "orvale/api/http.hpp"

namespace orvale::api {

// Sends a file from disk as the body of one request (a PUT to a signed storage URL) and
// returns the storage host's reply, whatever its status. The file is streamed, never read
// into memory whole. Throws NetworkError when no HTTP exchange completes, when the file cannot
// be read, or (code cancelled) when `stop` is requested, also while the upload is under way.
// Implementations are thread-safe.
class FileUploader {
 public:
  virtual ~FileUploader() = default;
  virtual HTTPReply upload(const HTTPRequest& request, const std::filesystem::path& file, std::stop_token stop) = 0;
};

}  // namespace orvale::api
