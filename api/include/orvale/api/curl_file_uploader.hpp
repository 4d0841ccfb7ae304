#pragma once

#include "orvale/api/file_uploader.hpp"

namespace orvale::api {

// The default FileUploader over libcurl: the request's headers and idle time-out, the file's
// size as Content-Length, redirects followed over https only. Stops, idle time-outs and the
// mapping of failures to NetworkError are those of CurlHTTPTransport.
class CurlFileUploader : public FileUploader {
 public:
  HTTPReply upload(const HTTPRequest& request, const std::filesystem::path& file, std::stop_token stop) override;
};

}  // namespace orvale::api
