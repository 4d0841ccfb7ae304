#pragma once

#include <httplib.h>

#include <functional>
#include <string>

#include "orvale/testing/fake_service.hpp"

namespace orvale::testkit {

// Makes `res` a chunked body written by `stream` as it runs. `stopping` tells a pause that the
// service is shutting down, so no stream holds the server's threads.
void streamBody(const httplib::Request& req, httplib::Response& res, const std::string& contentType,
                std::function<void(FakeService::StreamSink&)> stream, std::function<bool()> stopping);

}  // namespace orvale::testkit
