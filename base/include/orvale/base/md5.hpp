#pragma once

// MD5, for services and programs that identify files by it. Not for anything secret.

#include <filesystem>
#include <stop_token>
#include <string>
#include <string_view>

namespace orvale::base {

// MD5 as 32 lower-case hexadecimal digits.
std::string md5Hex(std::string_view bytes);

// The same over a file's contents, read in 1 MiB chunks. Throws std::system_error when the file
// cannot be opened or read, and std::system_error(ECANCELED) once `stop` is requested (checked
// between chunks, so a large file is not read to its end after a stop).
std::string md5HexOfFile(const std::filesystem::path& file, std::stop_token stop = {});

}  // namespace orvale::base
