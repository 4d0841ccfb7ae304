#pragma once

#include <cstddef>

namespace orvale::testkit {

// The process's resident memory now, in bytes (not its peak, which earlier work may have set);
// 0 when it cannot be read.
std::size_t residentBytes();

}  // namespace orvale::testkit
