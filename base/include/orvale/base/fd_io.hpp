#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace orvale::base {

// Writes every byte, going on after short writes and interruptions. Returns 0, or the errno of
// the failure.
[[nodiscard]] int writeAll(int fd, const void* bytes, std::size_t size);
[[nodiscard]] inline int writeAll(int fd, std::string_view bytes) { return writeAll(fd, bytes.data(), bytes.size()); }

// Reads up to the end of the file through `buffer`, handing each piece to `consume`, which
// returns false to stop early; goes on after interruptions. Returns 0, or the errno of the
// failure.
[[nodiscard]] int readPieces(int fd, std::span<std::uint8_t> buffer,
                             const std::function<bool(std::span<const std::uint8_t>)>& consume);

// Appends everything up to the end of the file to `out`. Returns 0, or the errno of the
// failure; EFBIG once more than `limit` bytes were read.
[[nodiscard]] int readAll(int fd, std::string& out, std::size_t limit = std::numeric_limits<std::size_t>::max());
[[nodiscard]] int readAll(int fd, std::vector<std::uint8_t>& out,
                          std::size_t limit = std::numeric_limits<std::size_t>::max());

}  // namespace orvale::base
