#pragma once

#include <memory>
#include <stop_token>

#include "orvale/api/file_uploader.hpp"
#include "orvale/api/transport.hpp"

namespace orvale::app {

// A transport or uploader whose transfers also end when `stop` is requested, whatever token each
// call brings: a client made over them lets go of every request at once when the application
// quits, a registration or an announcement as much as an upload.
std::shared_ptr<api::HTTPTransport> stoppingWith(std::shared_ptr<api::HTTPTransport> transport, std::stop_token stop);
std::shared_ptr<api::FileUploader> stoppingWith(std::shared_ptr<api::FileUploader> uploader, std::stop_token stop);

}  // namespace orvale::app
