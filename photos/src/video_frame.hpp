#pragma once

#include <optional>
#include <stop_token>
#include <string>

#include "orvale/photos/rgba_image.hpp"

namespace orvale::photos::detail {

// The first picture of the file's video stream at its coded size, as RGBA; none when the file
// has no decodable video or stop was requested.
std::optional<RGBAImage> firstVideoFrame(const std::string& path, std::stop_token stop);

}  // namespace orvale::photos::detail
