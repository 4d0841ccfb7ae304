#pragma once

#include <optional>
#include <stop_token>
#include <string>

#include "orvale/photos/rgba_image.hpp"

struct AVStream;

namespace orvale::photos::detail {

// The first picture of the file's video stream as players show it, as RGBA: at its coded size,
// turned by the stream's display rotation (a phone held upright records landscape frames and a
// quarter turn). None when the file has no decodable video, its frames claim more pixels than
// any decode may have, or stop was requested.
std::optional<RGBAImage> firstVideoFrame(const std::string& path, std::stop_token stop);

// The clockwise quarter turns (0 to 3) that the stream's display matrix asks players to apply;
// 0 without one.
int displayQuarterTurns(const AVStream* stream);

}  // namespace orvale::photos::detail
