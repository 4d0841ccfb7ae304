#pragma once

#include <stop_token>

namespace orvale::photos::detail {

// Streams everything from source to destination (both open descriptors). Returns 0, the errno of
// the failure, or ECANCELED once `stop` is requested (checked between steps of at most 16 MiB).
int copyAll(int source, int destination, std::stop_token stop = {});

}  // namespace orvale::photos::detail
