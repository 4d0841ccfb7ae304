#pragma once

#include <cstdint>
#include <functional>

namespace orvale::photos::detail {

// Called before each read of a stoppable source (stoppableSourceFromStart) with the descriptor
// and the offset the read starts at, on the decoding thread; none by default. Lets a test or a
// benchmark hold a decode at a known point of its file.
using SourceReadWatch = std::function<void(int fd, std::int64_t offset)>;
void watchSourceReads(SourceReadWatch watch);

}  // namespace orvale::photos::detail
