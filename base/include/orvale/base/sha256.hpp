#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <span>
#include <stop_token>
#include <string>
#include <string_view>

namespace orvale::base {

using SHA256Digest = std::array<std::uint8_t, 32>;

SHA256Digest sha256(std::span<const std::uint8_t> bytes);
SHA256Digest sha256(std::string_view bytes);

// SHA-256 as 64 lower-case hexadecimal digits.
std::string sha256Hex(std::span<const std::uint8_t> bytes);
std::string sha256Hex(std::string_view bytes);

// The same over a file's contents, streamed in 1 MiB chunks. Throws std::system_error when the
// file cannot be opened or read, and std::system_error(ECANCELED) once `stop` is requested
// (checked between chunks, so a large file is not read to its end after a stop).
std::string sha256HexOfFile(const std::filesystem::path& file, std::stop_token stop = {});

}  // namespace orvale::base
