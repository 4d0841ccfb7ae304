#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>

namespace orvale::photos {

// SHA-256 as 64 lower-case hexadecimal digits.
std::string sha256Hex(std::span<const std::uint8_t> bytes);

// The same over a file's contents, read in chunks. Throws std::system_error when the file
// cannot be read.
std::string sha256HexOfFile(const std::filesystem::path& file);

}  // namespace orvale::photos
