#pragma once

namespace orvale::photos::detail {

// Streams everything from source to destination (both open descriptors). Returns 0, or the
// errno of the failure.
int copyAll(int source, int destination);

}  // namespace orvale::photos::detail
