#pragma once

namespace orvale::photos::detail {

// How many times this process has asked the image library whether it can write HEIC (which
// encodes a picture): at most once.
int heifWriteProbes();

}  // namespace orvale::photos::detail
