#pragma once

#include <string_view>

#include "orvale/base/logger.hpp"
#include "picture_header.hpp"

namespace orvale::photos::detail {

// Whether the file is shorter than any encoding of the picture its header claims, so that no
// decode of it can give a whole picture. Such a file is refused before any decode, with one line
// in the log (when there is one) for the picture of `name`.
bool refusedAsUnfillable(const PictureFile& file, std::string_view name, base::LogSink* log);

}  // namespace orvale::photos::detail
